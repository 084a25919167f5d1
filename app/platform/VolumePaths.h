#pragma once
// Removable volumes: where they are mounted and whether a path's volume is
// there.
//
// A path below a removable root ("/run/media/<user>/", "/media/<user>/",
// "/media/", "/mnt/", "/Volumes/", the longest that matches first) lies on
// the volume named by the path component after the root. That volume is
// mounted when the root plus its name is a mount point: a folder left behind
// by an unplugged drive is not the drive. Below /mnt, where folders of the
// system's own disk are common, only a volume whose folder is gone too is
// missing (a backup record's volume UUID tells the rest).
//
// Main thread; the system's answers are read afresh on every call.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantorell {

class VolumePaths {
public:
  struct Volume {
    QString name;       // the component after the root ("T7")
    QString mountPoint; // the root plus that name ("/media/alice/T7")
    bool operator==(const Volume &) const = default;
  };

  // The file system a path lies on, as the kernel names it.
  struct FileSystem {
    QString device;     // "major:minor" of its device (st_dev)
    QString mountPoint; // where it is mounted
    bool operator==(const FileSystem &) const = default;
  };

  virtual ~VolumePaths() = default;

  // The removable roots, each ending in "/", longest match first.
  virtual QStringList removableRoots() const = 0;
  // Whether something is mounted exactly at `path`.
  virtual bool isMountPoint(const QString &path) const = 0;
  // Whether `path` is an existing folder.
  virtual bool isFolder(const QString &path) const = 0;
  // The UUIDs of the volumes that are mounted now.
  virtual QSet<QString> mountedUUIDs() const = 0;
  // The UUID of the volume that holds `path`, when it has one.
  virtual std::optional<QString> uuidOf(const QString &path) const = 0;
  // The label of the volume that holds `path`, when it has one.
  virtual std::optional<QString> nameOf(const QString &path) const = 0;
  // The file system that holds `path` (its nearest existing folder, links
  // resolved); none when it cannot be told.
  virtual std::optional<FileSystem> fileSystemOf(const QString &path) const = 0;

  // The removable volume `path` lies on; none for a path outside the
  // removable roots (and for a root itself).
  std::optional<Volume> volumeOf(const QString &path) const;
  // False only when `path` lies on a removable volume that is not mounted
  // (and, below /mnt, whose folder is gone).
  bool isVolumeMounted(const QString &path) const;
  // The name a person knows the drive of `path` by: its label, else its
  // removable volume's name, else the folder it is mounted on; none for the
  // computer's own disk (a path on one of the system's mount points).
  std::optional<QString> driveName(const QString &path) const;
  // Whether a mount point is one of those where the computer's own disk is
  // usually split ("/", "/home", "/usr", "/var", "/tmp", "/boot", "/opt",
  // "/srv", "/root"): any other holds a drive of its own (a second disk, a
  // stick, a share).
  static bool isSystemMountPoint(const QString &point);

  // The roots for the user named `user` (none of theirs when empty).
  static QStringList rootsFor(const QString &user);
  // The name of the user running this process (from the password database,
  // else $USER; empty when neither knows).
  static QString userName();
  static std::optional<Volume> volumeBelow(const QString &path, const QStringList &roots);

  // The system's volumes unless a test installed others.
  static VolumePaths &shared();
  // Installs `paths` (not owned); nullptr restores the system's.
  static void setShared(VolumePaths *paths);
};

} // namespace vantorell
