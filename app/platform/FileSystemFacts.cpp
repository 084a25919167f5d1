#include "platform/FileSystemFacts.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>

namespace vantorell {

namespace {

std::atomic<FileSystemFacts *> installedFileSystemFacts = nullptr;

} // namespace

bool FileSystemFacts::isWritable(const QString &path) const {
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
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
