#include "model/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {

Q_LOGGING_CATEGORY(lcPaths, "vantorell.paths")

namespace {

QString overridden(const char *variable, QStandardPaths::StandardLocation location, const char *component) {
  if (qEnvironmentVariableIsSet(variable))
    return QDir::current().absoluteFilePath(qEnvironmentVariable(variable));
  return QStandardPaths::writableLocation(location) + QLatin1Char('/') + QLatin1String(component);
}

// Whether `path` is a real folder (no link) owned by this user that nobody
// else may enter; a folder of ours with a wider mode is narrowed to 0700.
bool isPrivateFolderOfOurs(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  // Opened without following links, so that what was checked is what is used.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  if (ours && (info.st_mode & 077) != 0)
    ours = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ours;
}

// The folder of this run when the usual one cannot be trusted, one per
// temporary folder.
QString privateFolderForThisRun(const QString &base) {
  static std::mutex mutex;
  static QHash<QString, QString> made;
  std::lock_guard lock(mutex);
  const QString known = made.value(base);
  if (!known.isEmpty() && isPrivateFolderOfOurs(known))
    return known;
  const QString templateName = base + QStringLiteral("/Vantorell-%1-XXXXXX").arg(::geteuid());
  QByteArray pattern = QFile::encodeName(templateName);
  if (::mkdtemp(pattern.data()) == nullptr) {
    // The caller's later write reports the problem.
    qCWarning(lcPaths, "no private temporary folder can be made in %s: %s", qUtf8Printable(base), std::strerror(errno));
    return templateName;
  }
  const QString path = QFile::decodeName(pattern);
  made.insert(base, path);
  return path;
}

} // namespace

QString AppPaths::data() { return overridden("VANTORELL_DATA_DIR", QStandardPaths::GenericDataLocation, "Vantorell"); }

QString AppPaths::uploadsJournal() { return QDir(data()).filePath(QStringLiteral("uploads-under-way.json")); }

QString AppPaths::caches() {
  return overridden("VANTORELL_CACHE_DIR", QStandardPaths::GenericCacheLocation, "com.kelvra.vantorell");
}

QString AppPaths::temporary() {
  const QString base = QDir::tempPath();
  const QString usual = base + QStringLiteral("/Vantorell-%1").arg(::geteuid());
  if (::mkdir(QFile::encodeName(usual).constData(), 0700) != 0 && errno != EEXIST)
    qCWarning(lcPaths, "%s cannot be made: %s", qUtf8Printable(usual), std::strerror(errno));
  if (isPrivateFolderOfOurs(usual))
    return usual;
  qCWarning(lcPaths, "%s is not a private folder of this user; using another", qUtf8Printable(usual));
  return privateFolderForThisRun(base);
}

} // namespace vantorell
