#pragma once
// What the sheets ask of a folder here beyond its existence and listing:
// whether this process may write into it, and making it with
// its parents. Tests install a fake, since a test run as root may write
// anywhere. Asked on a worker thread, since a drive that stops answering
// holds whoever asks.

#include <QString>

namespace vantorell {

class FileSystemFacts {
public:
  virtual ~FileSystemFacts() = default;

  // This process may create and change entries in the folder `path`.
  bool isWritable(const QString &path) const { return writeError(path) == 0; }
  // 0 when this process may create and change entries in the folder `path`,
  // else the error number that forbids it (EACCES, EROFS, ...). Beside the
  // folder's permissions, a file the system makes without a name in it tells:
  // a drive the kernel set read-only after an error still reads as writable to
  // access(2) and statvfs(3).
  virtual int writeError(const QString &path) const;
  // Makes the folder `path` and the folders above it that are missing; true
  // when it is there afterwards.
  virtual bool makeFolder(const QString &path) const;

  // The installed implementation, else the system's.
  static FileSystemFacts &shared();
  // Installs `facts` (not owned); nullptr restores the system's.
  static void setShared(FileSystemFacts *facts);
};

} // namespace vantorell
