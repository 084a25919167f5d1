/*
 * Handles copies of the application that are no longer wanted, falling back quietly when a step
 * fails. An old bundle can be given a readable name beside its former place, or go to the Trash,
 * or be removed when the Trash refuses it. The sweep finds hidden copies by the name pattern that
 * install() in BundleReplacement.cpp gives them, whose process id tells an abandoned copy from one
 * still in use.
 */
#include "update/BundleDisposal.h"

#include "update/BundleCopier.h"
#include "update/BundleReplacement.h"
#include "update/InstalledApp.h"
#include "update/UpdateInstallerOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell::UpdateInstaller {

namespace {

// The process id in a hidden copy's name after its prefix: "<pid>.app".
std::optional<pid_t> leftoverPid(QStringView rest) {
  if (!rest.endsWith(QLatin1String(".app")))
    return std::nullopt;
  const std::optional<int32_t> pid = Options::pidValue(rest.chopped(4).toString());
  // A leading sign is turned away even where the number parses, since hidden copies are named with
  // bare digits: "812.app" gives 812, "+812.app" nothing.
  if (!pid || *pid <= 0 || rest.front() == QLatin1Char('+') || rest.front() == QLatin1Char('-'))
    return std::nullopt;
  return pid_t(*pid);
}

} // namespace

QString moveToTrash(const QString &path) {
  // The Trash of the home folder lies in the data folder, which a new
  // account may not have yet; the Trash is only made inside an existing one.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!dataHome.isEmpty() && !QFileInfo::exists(dataHome)) {
    QDir().mkpath(QFileInfo(dataHome).absolutePath());
    ::mkdir(QFile::encodeName(dataHome).constData(), 0700);
  }
  QFile item(path);
  if (item.moveToTrash()) {
    // QFile takes on the item's new path after a successful move; an empty or unchanged one means
    // the place isn't known, hence the general answer.
    const QString inTrash = item.fileName();
    return inTrash.isEmpty() || inTrash == path ? QStringLiteral("the Trash") : inTrash;
  }
  const QString reason = item.errorString();
  BundleCopier::remove(path);
  return QStringLiteral("deleted (") + reason + QLatin1Char(')');
}

QString visibleName(const QString &bundle, const QString &like) {
  const std::optional<InstalledApp> app = InstalledApp::at(bundle);
  QString version = app ? app->version : QStringLiteral("previous");
  // The version comes from a file: it names no other folder.
  if (version.contains(QLatin1Char('/')) || version.contains(QChar(0)))
    version = QStringLiteral("previous");
  const QString candidate = QFileInfo(bundle).absolutePath() + QLatin1Char('/') +
                            QFileInfo(QDir::cleanPath(like)).completeBaseName() + QLatin1Char(' ') + version +
                            QStringLiteral(".app");
  // rename(2) can replace an empty folder, so a taken name is looked for first.
  if (itemExists(candidate))
    return bundle;
  if (::rename(QFile::encodeName(bundle).constData(), QFile::encodeName(candidate).constData()) != 0)
    return bundle;
  return candidate;
}

void removeLeftovers(const QString &bundle, const std::function<bool(pid_t)> &isRunning) {
  const QFileInfo info(QDir::cleanPath(bundle));
  const QString folder = info.absolutePath();
  // completeBaseName() drops just the last suffix, so for "Vantorell 2.app" the sweep looks for
  // ".Vantorell 2-incoming-" and ".Vantorell-incoming-", and for the same two with "-previous-".
  QStringList names{info.completeBaseName()};
  if (names.first() != QLatin1String("Vantorell"))
    names << QStringLiteral("Vantorell");
  if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
    return;
  QDir listing(folder);
  if (!listing.exists())
    return;
  const QStringList entries = listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    for (const QString &name : names) {
      std::optional<qsizetype> prefix;
      for (const char *kind : {"-incoming-", "-previous-"}) {
        const QString start = QLatin1Char('.') + name + QLatin1String(kind);
        if (entry.startsWith(start))
          prefix = start.size();
      }
      if (!prefix)
        continue;
      const std::optional<pid_t> pid = leftoverPid(QStringView(entry).mid(*prefix));
      // A matching prefix without a usable pid counts as abandoned too, as install() puts its pid
      // in the name.
      if (!pid || !isRunning(*pid))
        moveToTrash(folder + QLatin1Char('/') + entry);
      break;
    }
  }
}

} // namespace vantorell::UpdateInstaller
