/*
 * Derives volume and drive names from a path's text and from the virtual queries a subclass
 * answers. The text rules sit in rootsFor() and volumeBelow(), which volumeOf() joins;
 * isVolumeMounted() and driveName() then add what the system reports. shared() picks the object
 * that answers.
 */
#include "platform/VolumePaths.h"

#include "platform/SystemVolumePaths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace vantorell {

namespace {

VolumePaths *installedVolumePaths = nullptr;

} // namespace

std::optional<VolumePaths::Volume> VolumePaths::volumeOf(const QString &path) const {
  return volumeBelow(path, removableRoots());
}

bool VolumePaths::isVolumeMounted(const QString &path) const {
  const std::optional<Volume> volume = volumeOf(path);
  // A path outside the removable roots has no volume that could be missing, so it counts as
  // mounted.
  if (!volume || isMountPoint(volume->mountPoint))
    return true;
  // Below /mnt a plain folder of the system's own disk holds the path.
  const QString root = volume->mountPoint.chopped(volume->name.size());
  return root.endsWith(QLatin1String("/mnt/")) && isFolder(volume->mountPoint);
}

std::optional<QString> VolumePaths::driveName(const QString &path) const {
  const std::optional<FileSystem> fileSystem = fileSystemOf(path);
  // Checked before the label, so that a labelled system disk still gets no name. When the file
  // system is unknown, the label and the volume's name are still tried.
  if (fileSystem && isSystemMountPoint(fileSystem->mountPoint))
    return std::nullopt;
  if (const std::optional<QString> label = nameOf(path); label && !label->isEmpty())
    return label;
  if (const std::optional<Volume> volume = volumeOf(path))
    return volume->name;
  if (fileSystem)
    if (const QString name = QFileInfo(fileSystem->mountPoint).fileName(); !name.isEmpty())
      return name;
  return std::nullopt;
}

bool VolumePaths::isSystemMountPoint(const QString &point) {
  static const QStringList system{QStringLiteral("/"),    QStringLiteral("/home"), QStringLiteral("/usr"),
                                  QStringLiteral("/var"), QStringLiteral("/tmp"),  QStringLiteral("/boot"),
                                  QStringLiteral("/opt"), QStringLiteral("/srv"),  QStringLiteral("/root")};
  // Only exact points count: "/home/" is cleaned to "/home" and matches, "/home/alice" does not.
  return system.contains(QDir::cleanPath(point));
}

QString VolumePaths::userName() {
  if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
    return QString::fromLocal8Bit(entry->pw_name);
  return QString::fromLocal8Bit(qgetenv("USER"));
}

QStringList VolumePaths::rootsFor(const QString &user) {
  QStringList roots;
  // The name becomes one path component, so a name that is empty, holds a slash or is a dot entry
  // would form a different folder.
  if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String(".") && user != QLatin1String(".."))
    roots << QStringLiteral("/run/media/") + user + QLatin1Char('/')
          << QStringLiteral("/media/") + user + QLatin1Char('/');
  // "/media/" must come after "/media/alice/", or "/media/alice/T7" would be read as a volume
  // named "alice".
  roots << QStringLiteral("/media/") << QStringLiteral("/mnt/") << QStringLiteral("/Volumes/");
  return roots;
}

std::optional<VolumePaths::Volume> VolumePaths::volumeBelow(const QString &path, const QStringList &roots) {
  const QString clean = QDir::cleanPath(path);
  for (const QString &root : roots) {
    if (!clean.startsWith(root) || clean.size() == root.size())
      continue;
    // For "/media/alice/T7/photos" and the root "/media/alice/" (13 characters) the next slash is
    // at 15, so 2 characters, "T7", are the name. Without a further slash the rest of the path is
    // the name.
    const qsizetype slash = clean.indexOf(QLatin1Char('/'), root.size());
    const QString name = clean.mid(root.size(), slash < 0 ? -1 : slash - root.size());
    return Volume{name, root + name};
  }
  return std::nullopt;
}

VolumePaths &VolumePaths::shared() {
  if (installedVolumePaths)
    return *installedVolumePaths;
  // Built on the first call that finds nothing installed, then kept, along with the user's roots
  // read at that moment.
  static SystemVolumePaths system;
  return system;
}

void VolumePaths::setShared(VolumePaths *paths) { installedVolumePaths = paths; }

} // namespace vantorell
