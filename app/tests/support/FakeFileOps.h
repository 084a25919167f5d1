#pragma once
// File operations whose Trash and removal a test decides; looking at paths
// stays the system's. A "successful" move or removal really removes the
// file, so later looks see it gone. Installed as the shared file operations
// for its lifetime; records every request.

#include "platform/FileOps.h"

#include <QFile>
#include <QStringList>

namespace vantorell::testing {

class FakeFileOps final : public FileOps {
public:
  FakeFileOps() : m_system(&FileOps::shared()) { FileOps::setShared(this); }
  ~FakeFileOps() override { FileOps::setShared(nullptr); }
  FakeFileOps(const FakeFileOps &) = delete;
  FakeFileOps &operator=(const FakeFileOps &) = delete;

  Kind lstat(const QString &path) const override { return m_system->lstat(path); }
  bool moveToTrash(const QString &path) override {
    trashAsked << path;
    if (!hasTrash || (trashLimit >= 0 && trashed.size() >= trashLimit))
      return false;
    trashed << path;
    return QFile::remove(path);
  }
  bool removeFile(const QString &path) override {
    removeAsked << path;
    if (failRemoving.contains(path))
      return false;
    removed << path;
    return QFile::remove(path);
  }

  bool hasTrash = true;
  int trashLimit = -1; // moves that succeed before the Trash fails; -1: no limit
  QStringList failRemoving;
  QStringList trashAsked, trashed, removeAsked, removed;

private:
  FileOps *m_system;
};

} // namespace vantorell::testing
