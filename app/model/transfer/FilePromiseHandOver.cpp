#include "model/transfer/FilePromiseHandOver.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantorell {

namespace {

QString handOverError(const QString &path, int error) {
  return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Copies `source` into the new file `stage` and flushes it; errno on failure
// (the partial stage removed).
int handOverCopy(const QByteArray &source, const QByteArray &stage) {
  const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return errno;
  const int out = ::open(stage.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    if (got == 0)
      break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer + written, size_t(got - written));
      if (put < 0) {
        if (errno == EINTR)
          continue;
        error = errno;
        break;
      }
      written += put;
    }
    if (error)
      break;
  }
  if (!error && ::fsync(out) != 0)
    error = errno;
  if (::close(out) != 0 && !error)
    error = errno;
  ::close(in);
  if (error)
    ::unlink(stage.constData());
  return error;
}

} // namespace

std::optional<QString> FilePromiseHandOver::move(const QString &source, const QString &target) {
  const QFileInfo targetInfo(target);
  const QString stageName = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                            QStringLiteral(".vantorell-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray from = QFile::encodeName(source);
  const QByteArray stage = QFile::encodeName(stageName);
  const QByteArray to = QFile::encodeName(target);

  bool copied = false;
  if (::rename(from.constData(), stage.constData()) != 0) {
    const int error = errno;
    if (error != EXDEV)
      return handOverError(error == ENOENT ? source : target, error);
    if (const int error = handOverCopy(from, stage))
      return handOverError(target, error);
    copied = true;
  }
  if (::rename(stage.constData(), to.constData()) != 0) {
    const int error = errno;
    // Put the copy back where it was, so nothing is lost.
    if (copied || ::rename(stage.constData(), from.constData()) != 0)
      ::unlink(stage.constData());
    return handOverError(target, error);
  }
  if (copied)
    ::unlink(from.constData());
  return std::nullopt;
}

} // namespace vantorell
