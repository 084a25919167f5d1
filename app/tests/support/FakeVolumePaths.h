#pragma once
// Removable volumes as a test sets them; installed as the shared volume
// paths for its lifetime.

#include "platform/VolumePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace vantorell::testing {

class FakeVolumePaths final : public VolumePaths {
public:
  FakeVolumePaths() { VolumePaths::setShared(this); }
  ~FakeVolumePaths() override { VolumePaths::setShared(nullptr); }
  FakeVolumePaths(const FakeVolumePaths &) = delete;
  FakeVolumePaths &operator=(const FakeVolumePaths &) = delete;

  QStringList removableRoots() const override { return roots; }
  bool isMountPoint(const QString &path) const override { return mountPoints.contains(path); }
  bool isFolder(const QString &path) const override { return folders.contains(path); }
  QSet<QString> mountedUUIDs() const override { return mounted; }
  std::optional<QString> uuidOf(const QString &path) const override {
    return uuids.contains(path) ? std::optional<QString>(uuids.value(path)) : std::nullopt;
  }
  std::optional<QString> nameOf(const QString &path) const override {
    return names.contains(path) ? std::optional<QString>(names.value(path)) : std::nullopt;
  }
  std::optional<FileSystem> fileSystemOf(const QString &path) const override {
    for (QString at = QDir::cleanPath(path);; at = QFileInfo(at).path()) {
      if (fileSystems.contains(at))
        return fileSystems.value(at);
      if (at == QLatin1String("/") || !at.contains(QLatin1Char('/')))
        return std::nullopt;
    }
  }

  QStringList roots = VolumePaths::rootsFor(QStringLiteral("alice"));
  QSet<QString> mountPoints;
  QSet<QString> folders; // plain folders, not mount points
  QSet<QString> mounted;
  QHash<QString, QString> uuids; // by path
  QHash<QString, QString> names; // by path
  // By path; a path without one of its own takes that of its nearest folder
  // that has one.
  QHash<QString, FileSystem> fileSystems;
};

} // namespace vantorell::testing
