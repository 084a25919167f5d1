/*
 * Installs a bundle by copying it to a hidden sibling of the target and renaming it into place, so
 * the slow copying never touches the place itself. install() checks source and target first, then
 * copies, compares builds, and takes one of two routes: replacing the target where it lies, or
 * moving to a separate or empty place. The old copy is passed to `dispose` only after the new one
 * is in place. Copy, build and rename failures remove the hidden copy before the error goes out,
 * and permission refusals become one sentence for the user.
 */
#include "update/BundleReplacement.h"

#include "platform/DesktopRegistration.h"
#include "update/BundleCopier.h"
#include "update/InstalledApp.h"
#include "update/UpdateConfig.h"
#include "update/UpdateInstallerOptions.h"
#include "update/UpdateVerifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell::UpdateInstaller {

namespace {

QString replacementFolderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

bool sameReplacementPlace(const QString &a, const QString &b) { return QDir::cleanPath(a) == QDir::cleanPath(b); }

} // namespace

InstallTools::InstallTools()
    : copy(BundleCopier::copy),
      registerBundle([](const QString &bundle, bool update) { DesktopRegistration::registerBundle(bundle, update); }) {}

bool itemExists(const QString &path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isApplicationBundle(const QString &path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  // A bare ".app" has size 4 and is refused, since no name would be left before the suffix.
  const QString name = QFileInfo(path).fileName();
  if (!name.endsWith(QLatin1String(".app")) || name.size() <= 4)
    return false;
  const std::optional<InstalledApp> app = InstalledApp::at(path);
  return app && app->bundleIdentifier == QLatin1String(kBundleIdentifier);
}

// The general sentence tells the user that the previous version is unchanged, so renames must be
// undone before this error is raised.
UpdateError posixError(int error, const QString &folder) {
  if (error == EACCES || error == EPERM)
    return UpdateError(
        UpdateError::Kind::install,
        QStringLiteral("The system didn't let Vantorell replace itself in %1. Check that folder's owner and "
                       "write access, or download the new version from %2.")
            .arg(folder, UpdateConfig::siteHost()));
  return UpdateError(UpdateError::Kind::install,
                     QStringLiteral("The new version couldn't be put in place (%1). The previous version is unchanged.")
                         .arg(QString::fromLocal8Bit(std::strerror(error))));
}

std::optional<UpdateError> permissionAware(const QString &description, const QString &folder) {
  // These are the system's texts for EPERM and EACCES; both can be passed on as EACCES because
  // posixError() answers them alike.
  if (description.contains(QLatin1String("Operation not permitted")) ||
      description.contains(QLatin1String("Permission denied")))
    return posixError(EACCES, folder);
  return std::nullopt;
}

QString install(const QString &source, const QString &givenTarget, const std::optional<QString> &destination,
                const std::function<void(const QString &)> &dispose, bool registerBundle, const LogAction &log,
                const InstallTools &tools) {
  // Paths without "." or ".." parts or a trailing "/", so that names and
  // folders come out right.
  const QString target = QDir::cleanPath(givenTarget);
  const auto say = [&log](const QString &line) {
    if (log)
      log(line);
  };
  const QString place = destination ? QDir::cleanPath(*destination) : target;
  const QString folder = replacementFolderOf(target);
  const QString name = QFileInfo(target).completeBaseName();

  const std::optional<InstalledApp> incomingApp = InstalledApp::at(source);
  if (!incomingApp || incomingApp->bundleIdentifier != QLatin1String(kBundleIdentifier))
    throw UpdateError(UpdateError::Kind::install, QStringLiteral("The update isn't Vantorell."));
  // Whatever lies at the target is swapped away, renamed or disposed of
  // below: only a copy of the application may be.
  if (itemExists(target) && !isApplicationBundle(target))
    throw posixError(EINVAL, folder);

  const QString pid = QString::number(::getpid());
  const QString incoming =
      folder + QStringLiteral("/.") + name + QStringLiteral("-incoming-") + pid + QStringLiteral(".app");
  const QString previous =
      folder + QStringLiteral("/.") + name + QStringLiteral("-previous-") + pid + QStringLiteral(".app");
  // Process ids are reused, so an earlier run may have left a folder of this very name, and the
  // copy demands that none exists.
  BundleCopier::remove(incoming);

  try {
    tools.copy(source, incoming, QStringLiteral("The new version couldn't be copied to ") + folder);
  } catch (const UpdateError &error) {
    BundleCopier::remove(incoming);
    if (auto permission = permissionAware(error.message(), folder))
      throw *permission;
    throw;
  } catch (const UpdatePlatformError &error) {
    BundleCopier::remove(incoming);
    if (auto permission = permissionAware(error.description(), folder))
      throw *permission;
    throw;
  }
  UpdateVerifier::clearQuarantine(incoming);

  // Reads the copy itself, not the source, so a missing or unreadable Info.plist shows up before
  // the old version is touched.
  const std::optional<InstalledApp> copied = InstalledApp::at(incoming);
  if (!copied || copied->build != incomingApp->build) {
    BundleCopier::remove(incoming);
    throw UpdateError(UpdateError::Kind::install, QStringLiteral("The copied app is incomplete."));
  }

  const auto fail = [&](int error) -> UpdateError {
    BundleCopier::remove(incoming);
    return posixError(error, folder);
  };
  const auto registerPlace = [&](const QString &bundle, bool update) {
    if (registerBundle && tools.registerBundle)
      tools.registerBundle(bundle, update);
  };

  if (sameReplacementPlace(place, target) && itemExists(target)) {
    if (tools.renamer->exchange(incoming, target) == 0) {
      say(QStringLiteral("swapped ") + QFileInfo(target).fileName() + QStringLiteral(" in place"));
      // After the exchange the old version lies under the hidden `incoming` name, which is why
      // that path is disposed of.
      dispose(incoming);
      registerPlace(target, true);
      return target;
    }
    // Without an exchange it takes two renames: the old copy steps aside, then the new one moves
    // in. If the second fails, the old one is renamed back before fail() clears the hidden copy.
    if (const int error = tools.renamer->rename(target, previous); error != 0)
      throw fail(error);
    if (const int error = tools.renamer->rename(incoming, target); error != 0) {
      tools.renamer->rename(previous, target);
      throw fail(error);
    }
    dispose(previous);
    registerPlace(target, true);
    return target;
  }

  if (itemExists(place))
    throw fail(EEXIST);
  // Something may have appeared at `place` since the check above; that is then reported as EEXIST,
  // whatever code the rename gave.
  if (const int error = tools.renamer->rename(incoming, place); error != 0)
    throw fail(itemExists(place) ? EEXIST : error);
  // When `place` equals `target` and nothing was there before, the target now is the new version;
  // the second test keeps it from being disposed of.
  if (itemExists(target) && !sameReplacementPlace(target, place)) {
    registerPlace(target, false);
    dispose(target);
  }
  registerPlace(place, true);
  say(QStringLiteral("installed as ") + QFileInfo(place).fileName());
  return place;
}

} // namespace vantorell::UpdateInstaller
