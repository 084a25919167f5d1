/*
 * Answers volume questions by joining the mount table, the folder of UUID links and stat().
 * Queries about mounts parse the table text anew and keep no result, so two calls in a row may see
 * different mounts. The UUID queries pair links with mounts through linkNamesMount(), while the
 * label and file system queries first climb to an existing folder, so they can answer for a path
 * not yet created.
 */
#include "platform/SystemVolumePaths.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vantorell {

namespace {

// One link of the UUID folder: the UUID, the device it names and that
// device's "major:minor" when it can be read.
struct UuidLink {
  QString uuid;
  QString device;
  QString number;
};

// QDir::System is needed because these links lead to device nodes, which Qt lists neither as files
// nor as folders.
std::vector<UuidLink> uuidLinks(const QString &folder) {
  std::vector<UuidLink> links;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries) {
    if (!entry.isSymLink())
      continue;
    // The target comes back absolute: a link to "../../sda1" in /dev/disk/by-uuid gives
    // "/dev/sda1", the form a mount's source takes.
    UuidLink link{entry.fileName(), QDir::cleanPath(entry.symLinkTarget()), {}};
    struct stat info {};
    // stat() follows the link, and st_rdev is the number of the device the node stands for, such
    // as "8:1"; st_dev would name the file system holding the node. If this fails the number stays
    // empty and only the path can match.
    if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &info) == 0 && S_ISBLK(info.st_mode))
      link.number = QString::number(major(info.st_rdev)) + QLatin1Char(':') + QString::number(minor(info.st_rdev));
    links.push_back(std::move(link));
  }
  return links;
}

// Either match is enough. The number works when the mount's source is spelled another way, the
// path when the table carries a number that is not the block device's, as with btrfs. An empty
// number must not count as equal.
bool linkNamesMount(const UuidLink &link, const MountTable::Mount &mount) {
  return (!link.number.isEmpty() && link.number == mount.device) || link.device == QDir::cleanPath(mount.source);
}

} // namespace

SystemVolumePaths::SystemVolumePaths()
    : SystemVolumePaths(Sources{rootsFor(userName()),
                                [] {
                                  QFile file(QStringLiteral("/proc/self/mountinfo"));
                                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                                },
                                QStringLiteral("/dev/disk/by-uuid")}) {}

SystemVolumePaths::SystemVolumePaths(Sources sources) : m_sources(std::move(sources)) {}

QStringList SystemVolumePaths::removableRoots() const { return m_sources.roots; }

bool SystemVolumePaths::isMountPoint(const QString &path) const {
  return MountTable::parse(m_sources.mountInfo ? m_sources.mountInfo() : QByteArray()).isMountPoint(path);
}

bool SystemVolumePaths::isFolder(const QString &path) const { return QFileInfo(path).isDir(); }

QSet<QString> SystemVolumePaths::mountedUUIDs() const {
  const MountTable table = MountTable::parse(m_sources.mountInfo ? m_sources.mountInfo() : QByteArray());
  QSet<QString> mounted;
  for (const UuidLink &link : uuidLinks(m_sources.byUuid))
    for (const MountTable::Mount &mount : table.mounts())
      if (linkNamesMount(link, mount)) {
        // One mount is enough; a volume mounted in several places still adds one UUID.
        mounted.insert(link.uuid);
        break;
      }
  return mounted;
}

std::optional<QString> SystemVolumePaths::uuidOf(const QString &path) const {
  const MountTable table = MountTable::parse(m_sources.mountInfo ? m_sources.mountInfo() : QByteArray());
  const std::optional<MountTable::Mount> mount = table.mountOf(path);
  if (!mount)
    return std::nullopt;
  // The first link that matches wins. A mount without a link, such as tmpfs or a network share,
  // has no UUID.
  for (const UuidLink &link : uuidLinks(m_sources.byUuid))
    if (linkNamesMount(link, *mount))
      return link.uuid;
  return std::nullopt;
}

std::optional<VolumePaths::FileSystem> SystemVolumePaths::fileSystemOf(const QString &path) const {
  QString existing = QDir::cleanPath(path);
  // Climbs one folder at a time but stops at a single slash: a missing "/gone" does not become
  // "/", so its canonical path is empty and there is no answer.
  while (!QFileInfo::exists(existing) && existing.count(QLatin1Char('/')) > 1)
    existing = QFileInfo(existing).path();
  // The folder's own file system, not that of a link's folder.
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty())
    return std::nullopt;
  struct stat info {};
  if (::stat(QFile::encodeName(canonical).constData(), &info) != 0)
    return std::nullopt;
  const QString device = QString::number(major(info.st_dev)) + QLatin1Char(':') + QString::number(minor(info.st_dev));
  const MountTable table = MountTable::parse(m_sources.mountInfo ? m_sources.mountInfo() : QByteArray());
  // Looked up by the resolved path, so that the mount point belongs to the same file system as the
  // number from stat().
  const std::optional<MountTable::Mount> mount = table.mountOf(canonical);
  if (!mount)
    return std::nullopt;
  return FileSystem{device, mount->point};
}

std::optional<QString> SystemVolumePaths::nameOf(const QString &path) const {
  // The nearest existing folder on the path answers for it.
  QString existing = QDir::cleanPath(path);
  while (!QFileInfo::exists(existing) && existing.count(QLatin1Char('/')) > 1)
    existing = QFileInfo(existing).path();
  const QStorageInfo storage(existing);
  if (!storage.isValid() || storage.name().isEmpty())
    return std::nullopt;
  return storage.name();
}

} // namespace vantorell
