#pragma once
// Where the running application lives, and whether it can replace itself
// there. Worked out again at every call; blocking file-system queries.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vantorell {

struct InstallLocation {
  QString bundle;                // the running bundle (InstalledApp::mainBundlePath)
  QString original;              // where it really lies: always `bundle` here
  bool isTranslocated = false;   // never on this system
  bool isWritable = false;       // its folder and the bundle itself can be written
  bool inApplications = false;   // its folder is one of the application folders
  bool isOnDiskImage = false;    // it lies on a read-only volume under a removable root
  std::optional<QString> volume; // that volume's mount point, only when isOnDiskImage

  friend bool operator==(const InstallLocation &, const InstallLocation &) = default;

  // The sentence telling why the application can't update itself where it
  // is; nothing when it can.
  std::optional<QString> problem() const;

  // What the location is worked out from; each of them can be replaced.
  struct Environment {
    QString bundle;
    // Folders whose direct children count as "in Applications".
    QStringList applicationFolders;
    // Where removable volumes are mounted.
    std::function<QStringList()> removableRoots;
    // The text of /proc/self/mountinfo.
    std::function<QByteArray()> mountInfo;
    std::function<bool(const QString &)> isWritable;
  };

  static InstallLocation current();
  static InstallLocation at(const Environment &environment);
  static Environment defaultEnvironment();

  // "/Applications", "$HOME/Applications" and "/opt".
  static QStringList defaultApplicationFolders();
  // The removable mount roots of VolumePaths ("/run/media/$USER/",
  // "/media/$USER/", "/media/", "/mnt/" and "/Volumes/").
  static QStringList defaultRemovableRoots();

  // The mount holding `path` (an absolute path without links): its mount
  // point and whether it is read-only. Nothing when no line matches.
  struct Mount {
    QString point;
    bool readOnly = false;
  };
  static std::optional<Mount> mountOf(const QString &path, const QByteArray &mountInfo);
};

} // namespace vantorell
