#pragma once
// Puts a new application bundle in the place of an old one: a copy next to
// the old one first, then renames within that folder, so that the place
// holds one whole version at every moment. The old copy is handed to the
// caller to dispose of once the new one is in place.

#include "platform/FileRenamer.h"
#include "update/UpdateError.h"

#include <QString>

#include <functional>
#include <optional>

namespace vantorell::UpdateInstaller {

using LogAction = std::function<void(const QString &)>;

// What the install reaches outside its folder with; tests replace them.
struct InstallTools {
  FileRenamer *renamer = &FileRenamer::system();
  // Copies the bundle `source` to `copy` (which does not exist yet); throws
  // UpdateError with `failure` and the reason, or UpdatePlatformError.
  std::function<void(const QString &source, const QString &copy, const QString &failure)> copy;
  // Makes the bundle known to the desktop; `update` replaces an entry that
  // is there already.
  std::function<void(const QString &bundle, bool update)> registerBundle;

  InstallTools();
};

// Installs the bundle `source` at `destination` (by default `target`) and
// answers where the new version now lies. The old copy at `target`, when
// there is one, goes to `dispose`. Throws UpdateError (install) with the
// sentence for the user, or UpdatePlatformError; on every failure the
// hidden copy is gone, `target` is as it was and `dispose` was not called.
// Refuses a source that is not the application and anything at `target`
// but a copy of the application ("<name>.app" folder with its identifier).
QString install(const QString &source, const QString &target, const std::optional<QString> &destination,
                const std::function<void(const QString &)> &dispose, bool registerBundle, const LogAction &log = {},
                const InstallTools &tools = {});

// The sentence for a file-system refusal while installing into `folder`:
// the App Management sentence for EACCES and EPERM, else the "couldn't be
// put in place" sentence with the system's text for the error.
UpdateError posixError(int error, const QString &folder);
// The App Management error in place of an error whose description speaks
// of "Operation not permitted" or "Permission denied"; nothing otherwise
// (the error stands as it is).
std::optional<UpdateError> permissionAware(const QString &description, const QString &folder);

// A folder (not a link) whose name ends in ".app" and whose Info.plist
// names the application's bundle identifier: the only kind of item that the
// update may swap away, rename or move to the Trash.
bool isApplicationBundle(const QString &path);

// Whether anything, a dangling link included, lies at `path`.
bool itemExists(const QString &path);

} // namespace vantorell::UpdateInstaller
