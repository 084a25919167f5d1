/*
 * Writes zip files through libarchive, one entry at a time: the constructor opens the file, each
 * entry is a header followed by any data, and close finishes the archive. writeFolder drives these
 * same steps for a whole directory tree. Failures surface as UpdatePlatformError, mostly through
 * fail, which adds libarchive's own text. Call close explicitly, because the destructor only frees
 * the handle and reports nothing.
 */
#include "update/ZipWriter.h"

#include "update/UpdateError.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace vantorell {

namespace {

struct ZipEntryDeleter {
  void operator()(struct archive_entry *e) const { archive_entry_free(e); }
};
using ZipEntry = std::unique_ptr<struct archive_entry, ZipEntryDeleter>;

ZipEntry newZipEntry(const QString &name, mode_t type, unsigned mode, qint64 size) {
  ZipEntry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
  archive_entry_set_filetype(entry.get(), type);
  // Keeps the permission bits only: a mode of 0100644 from lstat becomes 0644.
  archive_entry_set_perm(entry.get(), mode & 07777);
  archive_entry_set_size(entry.get(), size);
  // Entries carry the time of writing, not the source file's.
  archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
  return entry;
}

} // namespace

void ZipWriter::Deleter::operator()(struct archive *a) const { archive_write_free(a); }

// If the body throws, the already built m_archive still frees the handle.
ZipWriter::ZipWriter(const QString &path, Compression compression) : m_archive(archive_write_new()), m_path(path) {
  if (!m_archive)
    throw UpdatePlatformError(QStringLiteral("Out of memory."));
  archive_write_set_format_zip(m_archive.get());
  // Must precede opening; deflate leaves the format's default alone.
  if (compression == Compression::store)
    archive_write_set_format_option(m_archive.get(), "zip", "compression", "store");
  if (archive_write_open_filename(m_archive.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
    fail();
}

ZipWriter::~ZipWriter() = default;

// Always throws. It reads the handle's latest error, so call it right after the failing call.
void ZipWriter::fail() {
  const char *text = archive_error_string(m_archive.get());
  throw UpdatePlatformError(
      QStringLiteral("%1 can't be written: %2").arg(m_path, QString::fromUtf8(text ? text : "unknown error")));
}

void ZipWriter::addFolder(const QString &name, unsigned mode) {
  // Zip marks folders by a trailing slash: "docs" becomes "docs/", and "docs/" stays.
  const QString folder = name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/');
  const ZipEntry entry = newZipEntry(folder, AE_IFDIR, mode, 0);
  // Warnings pass; only codes below ARCHIVE_WARN (-20), such as ARCHIVE_FAILED (-25), throw.
  if (archive_write_header(m_archive.get(), entry.get()) < ARCHIVE_WARN)
    fail();
}

// The size is declared first, so exactly that many bytes must follow through writeData.
void ZipWriter::beginFile(const QString &name, qint64 size, unsigned mode) {
  const ZipEntry entry = newZipEntry(name, AE_IFREG, mode, size);
  if (archive_write_header(m_archive.get(), entry.get()) < ARCHIVE_WARN)
    fail();
}

void ZipWriter::writeData(QByteArrayView bytes) {
  if (bytes.isEmpty())
    return;
  if (archive_write_data(m_archive.get(), bytes.data(), size_t(bytes.size())) < 0)
    fail();
}

void ZipWriter::addFile(const QString &name, QByteArrayView bytes, unsigned mode) {
  beginFile(name, bytes.size(), mode);
  writeData(bytes);
}

void ZipWriter::addLink(const QString &name, const QString &target) {
  const QByteArray bytes = target.toUtf8();
  const ZipEntry entry = newZipEntry(name, AE_IFLNK, 0755, 0);
  // The target travels in the entry, so no data follows.
  archive_entry_set_symlink_utf8(entry.get(), bytes.constData());
  if (archive_write_header(m_archive.get(), entry.get()) < ARCHIVE_WARN)
    fail();
}

void ZipWriter::close() {
  // Writes the zip's central directory, without which readers can't list it; here even a warning
  // throws.
  if (archive_write_close(m_archive.get()) != ARCHIVE_OK)
    fail();
}

void ZipWriter::writeFolder(const QString &source, const QString &zipPath, bool keepParent, Compression compression) {
  const QDir root(source);
  // cleanPath drops a trailing slash, so "/a/App/" yields "App/" and not just "/".
  const QString prefix = keepParent ? QFileInfo(QDir::cleanPath(source)).fileName() + QLatin1Char('/') : QString();
  ZipWriter zip(zipPath, compression);
  if (keepParent)
    zip.addFolder(prefix);
  QStringList names;
  // Links to folders are listed but not entered.
  QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    names.append(root.relativeFilePath(it.next()));
  // Sorting fixes the order and puts a folder before its contents, "a" before "a/b".
  names.sort();
  for (const QString &name : names) {
    const QString path = root.filePath(name);
    struct stat info {};
    // lstat describes a link itself, not its target.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
      throw UpdatePlatformError(QStringLiteral("%1 can't be read.").arg(path));
    // Sockets, pipes and devices match no branch and are left out.
    if (S_ISLNK(info.st_mode)) {
      QByteArray target(qsizetype(info.st_size) + 1, '\0');
      // readlink adds no terminator, so the returned length cuts the buffer.
      const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
      if (length < 0)
        throw UpdatePlatformError(QStringLiteral("%1 can't be read.").arg(path));
      zip.addLink(prefix + name, QFile::decodeName(target.left(length)));
    } else if (S_ISDIR(info.st_mode)) {
      zip.addFolder(prefix + name, info.st_mode & 07777);
    } else if (S_ISREG(info.st_mode)) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        throw UpdatePlatformError(file.errorString());
      // The whole file is held in memory, so the declared size matches the bytes written.
      zip.addFile(prefix + name, file.readAll(), info.st_mode & 07777);
    }
  }
  zip.close();
}

} // namespace vantorell
