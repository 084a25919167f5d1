#include "model/phone/MockFixture.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {

Q_LOGGING_CATEGORY(lcMockFixture, "vantorell.phones")

namespace {

// Closes the descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
};

const QString kTooLarge = QStringLiteral("larger than %1 MiB").arg(MockFixture::kMaxFileSize / (1024 * 1024));

// The file's bytes, or the reason it cannot serve as a fixture. Opened without
// blocking, so that a FIFO put there never holds up the start.
std::optional<QByteArray> readFixtureFile(const QByteArray &path, QString &why) {
  const Descriptor file{::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    why = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    why = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    why = QStringLiteral("not a regular file");
    return std::nullopt;
  }
  if (info.st_size > MockFixture::kMaxFileSize) {
    why = kTooLarge;
    return std::nullopt;
  }
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      why = QString::fromLocal8Bit(std::strerror(errno));
      return std::nullopt;
    }
    if (got == 0)
      break;
    if (bytes.size() + got > MockFixture::kMaxFileSize) { // it grew while being read
      why = kTooLarge;
      return std::nullopt;
    }
    bytes.append(buffer, got);
  }
  return bytes;
}

} // namespace

std::optional<QByteArray> MockFixture::fromSetting(const QString &value) {
  if (value == QStringLiteral("1") || value == QStringLiteral("sample"))
    return std::nullopt;
  const QByteArray path = QFile::encodeName(value);
  struct stat info {};
  if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &info) != 0)
    return value.toUtf8(); // nothing there: the text is the fixture
  QString why;
  // A regular file that is not read whole is refused openly: the default
  // phone in its place would look like the fixture's.
  const auto refuse = [&value](const QString &reason) {
    return std::runtime_error(
        QStringLiteral("The simulated phone's fixture %1 can't be used: %2.").arg(value, reason).toStdString());
  };
  const std::optional<QByteArray> bytes = readFixtureFile(path, why);
  if (!bytes && S_ISREG(info.st_mode))
    throw refuse(why);
  if (!bytes) {
    qCWarning(lcMockFixture, "the simulated phone's fixture %s can't be read (%s); using the default phone",
              qUtf8Printable(value), qUtf8Printable(why));
    return std::nullopt;
  }
  if (!bytes->isValidUtf8())
    throw refuse(QStringLiteral("it isn't UTF-8"));
  return bytes;
}

} // namespace vantorell
