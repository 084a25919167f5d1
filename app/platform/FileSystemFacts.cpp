#include "platform/FileSystemFacts.h"

#include <QFile>

#include <unistd.h>

namespace vantorell {

namespace {

FileSystemFacts *installedFileSystemFacts = nullptr;

} // namespace

bool FileSystemFacts::isWritable(const QString &path) const {
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

FileSystemFacts &FileSystemFacts::shared() {
  if (installedFileSystemFacts)
    return *installedFileSystemFacts;
  static FileSystemFacts system;
  return system;
}

void FileSystemFacts::setShared(FileSystemFacts *facts) { installedFileSystemFacts = facts; }

} // namespace vantorell
