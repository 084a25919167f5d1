/*
 * Renders a bundle as sorted text with a line per entry and compares that text with a stored one.
 * describe() walks the tree and calls line() for each entry, which hashes a file's bytes or a
 * link's target; write() stores the result, and check() builds it afresh and wants byte equality.
 * An added, removed, retyped or altered entry or a changed mode therefore makes the check fail,
 * while times and ownership have no effect.
 */
#include "update/CodeSignature.h"

#include "update/UpdateError.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vantorell {

namespace {

constexpr qint64 kLargestRecord = 64LL * 1024 * 1024;

UpdatePlatformError failure(const std::string &path) {
  return UpdatePlatformError(QStringLiteral("%1 can't be read: %2")
                                 .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno))));
}

QByteArray digestOfFile(const std::string &path) {
  // O_NOFOLLOW makes the open fail if the entry has turned into a link since line() looked at it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw failure(path);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      // close() may overwrite errno, which failure() reads for its text.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throw failure(path);
    }
    if (got == 0)
      break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  ::close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

QByteArray digestOf(const QByteArray &bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                     static_cast<unsigned long long>(bytes.size()));
  return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

QByteArray line(const std::string &path, const std::string &relative) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    throw failure(path);
  QByteArray digest = "-";
  // Stays '?' for a FIFO, socket or device, whose content is not read; its digest stays "-" as for
  // a folder.
  char type = '?';
  if (S_ISREG(info.st_mode)) {
    type = 'f';
    digest = digestOfFile(path);
  } else if (S_ISDIR(info.st_mode)) {
    type = 'd';
  } else if (S_ISLNK(info.st_mode)) {
    type = 'l';
    // The room beyond st_size covers a link whose reported size is too small, 0 for instance.
    // readlink() adds no terminator, so `length` alone marks the end.
    std::vector<char> target(size_t(info.st_size) + 1 + PATH_MAX);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
      throw failure(path);
    digest = digestOf(QByteArray(target.data(), qsizetype(length)));
  }
  // Percent-encoding keeps a line break in a name from splitting the record: "a b" is written
  // a%20b, while "/" stays. The mask keeps permission, set-id and sticky bits, so a mode of 0755
  // prints as 755.
  return digest + ' ' + type + ' ' + QByteArray::number(info.st_mode & 07777, 8) + ' ' +
         QUrl::toPercentEncoding(QString::fromStdString(relative), "/") + '\n';
}

} // namespace

QByteArray CodeSignature::describe(const QString &bundle) {
  namespace fs = std::filesystem;
  if (sodium_init() < 0)
    throw UpdatePlatformError(QStringLiteral("The checksum library can't start."));
  const fs::path root(QFile::encodeName(bundle).toStdString());
  std::vector<std::pair<std::string, QByteArray>> lines;
  lines.emplace_back(".", line(root.string(), "."));
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  if (error)
    throw UpdatePlatformError(QString::fromStdString(error.message()));
  for (; it != end; it.increment(error)) {
    if (error)
      throw UpdatePlatformError(QString::fromStdString(error.message()));
    const std::string relative = it->path().lexically_relative(root).string();
    lines.emplace_back(relative, line(it->path().string(), relative));
  }
  // A failed increment turns the iterator into the end one, so the loop stops and the error is
  // seen here.
  if (error)
    throw UpdatePlatformError(QString::fromStdString(error.message()));
  // Directory order is unspecified; without sorting, equal bundles could give different records.
  std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  QByteArray out;
  for (const auto &entry : lines)
    out += entry.second;
  return out;
}

void CodeSignature::write(const QString &bundle, const QString &record) {
  const QByteArray text = describe(bundle);
  QSaveFile file(record);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    throw UpdatePlatformError(file.errorString());
}

void CodeSignature::check(const QString &bundle, const QString &record) {
  QFile file(record);
  QByteArray expected;
  // One byte past the limit is asked for, so that a record too large shows as such instead of
  // being cut to fit.
  if (file.open(QIODevice::ReadOnly))
    expected = file.read(kLargestRecord + 1);
  if (!file.isOpen() || file.error() != QFileDevice::NoError || expected.isEmpty() || expected.size() > kLargestRecord)
    throw UpdateError(UpdateError::Kind::bundle, QStringLiteral("The downloaded app's code signature can't be read."));
  QByteArray actual;
  // On failure `actual` stays empty; `expected` can't be empty here, so an unreadable bundle is
  // reported as invalid.
  try {
    actual = describe(bundle);
  } catch (const UpdatePlatformError &) {
  }
  if (actual != expected)
    throw UpdateError(UpdateError::Kind::bundle,
                      QStringLiteral("The downloaded app's code signature is invalid (-1), so it is not installed."));
}

} // namespace vantorell
