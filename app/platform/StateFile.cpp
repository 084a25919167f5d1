/*
 * Reads a small file whole through one descriptor and reports the outcome as a status. The type
 * and size checks use fstat on the opened descriptor, so they describe the very file that is then
 * read, even if the path is replaced meanwhile.
 */
#include "platform/StateFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorell {

namespace {

StateFileRead stateFileFailure(StateFileRead::Status status, const QString &problem) {
  StateFileRead read;
  read.status = status;
  read.problem = problem;
  return read;
}

QString stateFileErrno(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

StateFileRead readStateFile(const QString &path, qint64 limit) {
  using Status = StateFileRead::Status;
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (error == ENOENT)
      return stateFileFailure(Status::missing, {});
    if (error == EACCES || error == EPERM)
      return stateFileFailure(Status::denied, stateFileErrno(error));
    // Other failures to open, such as a path component that is not a folder, count as damage.
    return stateFileFailure(Status::damaged, stateFileErrno(error));
  }
  struct stat info {};
  StateFileRead read;
  if (::fstat(fd, &info) != 0) {
    read = stateFileFailure(Status::damaged, stateFileErrno(errno));
  } else if (!S_ISREG(info.st_mode)) {
    read = stateFileFailure(Status::damaged, QStringLiteral("not a regular file"));
  } else if (info.st_size > limit) {
    read = stateFileFailure(Status::damaged, QStringLiteral("larger than %1 bytes").arg(limit));
  } else {
    // The file may grow while it is read: one byte past the limit is enough
    // to tell.
    read.status = Status::ok;
    // The spare byte lets an unchanged file end without growing the buffer: 100 bytes fill 100 of
    // 101, and the next read returns 0.
    read.bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    while (true) {
      if (filled == read.bytes.size()) {
        if (filled > limit)
          break;
        // Grows to at most limit + 1: with a limit of 5000, a full buffer of 101 becomes 4298,
        // then 5001.
        read.bytes.resize(std::min<qsizetype>(qsizetype(limit) + 1, filled * 2 + 4096));
      }
      const ssize_t got = ::read(fd, read.bytes.data() + filled, size_t(read.bytes.size() - filled));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        read = stateFileFailure(Status::damaged, stateFileErrno(errno));
        break;
      }
      if (got == 0)
        break;
      filled += got;
    }
    if (read.status == Status::ok) {
      if (filled > limit)
        read = stateFileFailure(Status::damaged, QStringLiteral("larger than %1 bytes").arg(limit));
      else
        read.bytes.truncate(filled);
    }
  }
  ::close(fd);
  return read;
}

} // namespace vantorell
