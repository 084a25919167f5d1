#pragma once
// The volumes of this system: mounts from /proc/self/mountinfo, volume UUIDs
// from the links of /dev/disk/by-uuid, labels from QStorageInfo, the device of
// a file system from stat(). Each source
// can be replaced, so that the reading can be tried on fixtures.

#include "platform/VolumePaths.h"

#include <QByteArray>

#include <functional>

namespace vantorell {

class SystemVolumePaths final : public VolumePaths {
public:
  struct Sources {
    QStringList roots;                     // the removable roots, longest match first
    std::function<QByteArray()> mountInfo; // the text of /proc/self/mountinfo
    QString byUuid;                        // the folder of UUID links to devices
  };

  // The running system's sources.
  SystemVolumePaths();
  explicit SystemVolumePaths(Sources sources);

  QStringList removableRoots() const override;
  bool isMountPoint(const QString &path) const override;
  bool isFolder(const QString &path) const override;
  QSet<QString> mountedUUIDs() const override;
  std::optional<QString> uuidOf(const QString &path) const override;
  std::optional<QString> nameOf(const QString &path) const override;
  std::optional<FileSystem> fileSystemOf(const QString &path) const override;

private:
  Sources m_sources;
};

} // namespace vantorell
