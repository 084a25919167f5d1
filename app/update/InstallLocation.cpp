/*
 * Judges whether the running bundle can replace itself where it lies. current() builds an
 * Environment from the real system and hands it to at(), which takes every outside fact from that
 * Environment, apart from resolving links on disk. at() checks write access, compares the parent
 * folder with the application folders and finds the bundle's mount through mountOf(). problem()
 * only reads the flags that at() has set.
 */
#include "update/InstallLocation.h"

#include "platform/VolumePaths.h"
#include "update/InstalledApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <unistd.h>

namespace vantorell {

namespace {

// Mount points in mountinfo escape space, tab, newline and backslash as
// three octal digits.
QString unescapeMountField(const QByteArray &field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash: "\040" gives a space, and i moves on by 3 so
    // that the loop's own step passes the last digit. A backslash followed by anything that
    // doesn't parse as octal is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(char(code));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QFile::decodeName(out);
}

bool isBelowOrAt(const QString &path, const QString &root) {
  if (root.isEmpty())
    return false;
  const QString clean = QDir::cleanPath(root);
  // The added slash keeps "/mnt/usb2" from counting as below "/mnt/usb". A cleaned root ends in a
  // slash only when it is "/", which must not become "//".
  return path == clean || path.startsWith(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
}

QString resolved(const QString &path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath() is empty for a path that doesn't exist, so the cleaned text stands in for
  // it.
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

std::optional<QString> InstallLocation::problem() const {
  // The order decides which reason is given: a read-only volume is named before the general lack
  // of write access, which usually holds there as well.
  if (isOnDiskImage)
    return QStringLiteral("Vantorell is running from a read-only folder, which can't be changed.");
  if (isTranslocated)
    return QStringLiteral(
        "The system runs this copy from a temporary read-only location, because it was opened where it "
        "was downloaded.");
  if (isWritable)
    return std::nullopt;
  return QStringLiteral("Vantorell can't replace itself in ") + QFileInfo(original).path() + QStringLiteral(".");
}

std::optional<InstallLocation::Mount> InstallLocation::mountOf(const QString &path, const QByteArray &mountInfo) {
  std::optional<Mount> best;
  for (const QByteArray &line : mountInfo.split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    // The shortest complete line has ten fields: six fixed ones, "-", the file system type, the
    // source and the super block options. This also drops the empty piece after the last newline.
    if (fields.size() < 10)
      continue;
    const QString point = unescapeMountField(fields[4]);
    if (!isBelowOrAt(path, point) && point != QLatin1String("/"))
      continue;
    // The longest matching point wins: for "/mnt/usb/X.app", "/mnt/usb" beats "/". Equal lengths
    // fall through, so that the later line replaces the earlier.
    if (best && best->point.size() > point.size())
      continue;
    bool readOnly = fields[5].split(',').contains("ro");
    // A varying number of optional fields may stand from index 6 on, so the super block options
    // are found by counting three from the "-". Either option list saying "ro" makes the mount
    // read-only.
    const qsizetype separator = fields.indexOf("-", 6);
    if (separator >= 0 && separator + 3 < fields.size())
      readOnly = readOnly || fields[separator + 3].split(',').contains("ro");
    // A later line for the same point is mounted over the earlier one.
    best = Mount{point, readOnly};
  }
  return best;
}

QStringList InstallLocation::defaultApplicationFolders() {
  return {QStringLiteral("/Applications"), QDir::homePath() + QStringLiteral("/Applications"), QStringLiteral("/opt")};
}

QStringList InstallLocation::defaultRemovableRoots() { return VolumePaths::shared().removableRoots(); }

InstallLocation::Environment InstallLocation::defaultEnvironment() {
  Environment environment;
  environment.bundle = InstalledApp::mainBundlePath();
  environment.applicationFolders = defaultApplicationFolders();
  environment.removableRoots = &InstallLocation::defaultRemovableRoots;
  environment.mountInfo = [] {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  environment.isWritable = [](const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
  return environment;
}

InstallLocation InstallLocation::current() { return at(defaultEnvironment()); }

InstallLocation InstallLocation::at(const Environment &environment) {
  InstallLocation location;
  location.bundle = environment.bundle;
  location.original = environment.bundle;
  location.isTranslocated = false;

  const QString parent = resolved(QFileInfo(location.original).path());
  // Without an isWritable callback the location counts as not writable.
  location.isWritable =
      environment.isWritable && environment.isWritable(parent) && environment.isWritable(location.original);

  auto inFolders = [&](const QString &candidate) {
    for (const QString &folder : environment.applicationFolders)
      if (!folder.isEmpty() && candidate == QDir::cleanPath(folder))
        return true;
    return false;
  };
  location.inApplications = inFolders(parent);
  if (!location.inApplications) {
    QString stripped = parent;
    // With this prefix dropped, "/System/Volumes/Data/Applications" matches "/Applications".
    stripped.remove(QStringLiteral("/System/Volumes/Data"));
    location.inApplications = inFolders(stripped);
  }

  // mountOf() compares plain text with the mount points, so links must be resolved first.
  const QString real = resolved(location.original);
  const QByteArray mountInfo = environment.mountInfo ? environment.mountInfo() : QByteArray();
  if (const auto mount = mountOf(real, mountInfo); mount && mount->readOnly) {
    const QStringList roots = environment.removableRoots ? environment.removableRoots() : QStringList();
    for (const QString &root : roots) {
      const QString cleanRoot = QDir::cleanPath(root);
      // The mount must lie strictly below a removable root: with the root "/mnt/", a volume at
      // "/mnt/cd" counts, but a file system mounted at "/mnt" itself doesn't.
      if (mount->point != cleanRoot && isBelowOrAt(mount->point, cleanRoot)) {
        location.isOnDiskImage = true;
        location.volume = mount->point;
        break;
      }
    }
  }
  return location;
}

} // namespace vantorell
