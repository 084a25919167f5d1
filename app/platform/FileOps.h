#pragma once
// The few file operations the backup clean-up performs on this computer:
// look at one path without following a link, move one file or link to the
// Trash, remove one file or link. Nothing here ever removes a folder. The
// system's operations unless a test installed others. Main thread.

#include <QString>

namespace vantorell {

class FileOps {
public:
  // What lies at a path, the path's last component not followed.
  enum class Kind { none, file, link, folder, other };

  virtual ~FileOps() = default;

  virtual Kind lstat(const QString &path) const = 0;
  // Moves the file or link at `path` (never a folder) to the Trash of its
  // volume; false when it cannot, for whatever reason.
  virtual bool moveToTrash(const QString &path) = 0;
  // Removes the one file or link at `path` (never a folder, never a tree).
  virtual bool removeFile(const QString &path) = 0;

  static FileOps &shared();
  // Installs `ops` (not owned); nullptr restores the system's.
  static void setShared(FileOps *ops);
};

} // namespace vantorell
