/*
 * Looks at, trashes or removes a single path through the system's calls, where both changing
 * operations first check the kind of the item and refuse all but files and links.
 */
#include "platform/FileOps.h"

#include <QFile>

#include <sys/stat.h>

namespace vantorell {

namespace {

class FileOpsOfSystem final : public FileOps {
public:
  Kind lstat(const QString &path) const override {
    struct stat info {};
    // Any failure reads as nothing there, including a parent folder that may not be searched, so
    // the operations below then refuse the path.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
      return Kind::none;
    if (S_ISREG(info.st_mode))
      return Kind::file;
    if (S_ISLNK(info.st_mode))
      return Kind::link;
    if (S_ISDIR(info.st_mode))
      return Kind::folder;
    return Kind::other;
  }

  bool moveToTrash(const QString &path) override {
    const Kind kind = lstat(path);
    if (kind != Kind::file && kind != Kind::link)
      return false;
    // Qt's call would take a whole folder too; the check above is what keeps folders out.
    return QFile::moveToTrash(path);
  }

  bool removeFile(const QString &path) override {
    const Kind kind = lstat(path);
    if (kind != Kind::file && kind != Kind::link)
      return false;
    // Removes a link itself, never what it points to.
    return QFile::remove(path);
  }
};

FileOps *fileOpsInstalled = nullptr;

} // namespace

FileOps &FileOps::shared() {
  static FileOpsOfSystem system;
  return fileOpsInstalled ? *fileOpsInstalled : system;
}

void FileOps::setShared(FileOps *ops) { fileOpsInstalled = ops; }

} // namespace vantorell
