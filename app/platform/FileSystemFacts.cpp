#include "platform/FileSystemFacts.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>

namespace vantorell {

namespace {

std::atomic<FileSystemFacts *> installedFileSystemFacts = nullptr;

} // namespace

int FileSystemFacts::writeError(const QString &path) const {
  const QByteArray name = QFile::encodeName(path);
  if (::access(name.constData(), W_OK) != 0)
    return errno;
  // An unnamed file leaves no entry behind and changes nothing in the folder.
  const int fd = ::open(name.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  const int error = errno;
  // A file system without unnamed files (FAT, many shares) answers for
  // itself: only its read-only state is known for certain.
  if (error == EROFS || error == EACCES || error == EPERM)
    return error;
  struct statvfs volume {};
  if (::statvfs(name.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    return EROFS;
  return 0;
}

bool FileSystemFacts::makeFolder(const QString &path) const { return QDir().mkpath(path); }

FileSystemFacts &FileSystemFacts::shared() {
  if (FileSystemFacts *installed = installedFileSystemFacts.load())
    return *installed;
  static FileSystemFacts system;
  return system;
}

void FileSystemFacts::setShared(FileSystemFacts *facts) { installedFileSystemFacts = facts; }

} // namespace vantorell
