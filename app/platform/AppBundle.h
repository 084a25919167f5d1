#pragma once
// Whether this executable runs from an installed application folder
// "<Name>.app" with the layout "<Name>.app/Contents/MacOS/<executable>" and
// "<Name>.app/Contents/Info.plist". A bare executable (the build tree) runs
// from no bundle. The USB agent, the transfer center, the backup sheet, the
// shell and the updater ask it.

#include <QString>

#include <optional>

namespace vantorell {

// The desktop-file id of the installed application: launcher progress and
// the desktop registration name it.
inline constexpr char kDesktopFileId[] = "com.kelvra.vantorell.desktop";

struct AppBundle {
  QString folder;     // the "<Name>.app" folder
  QString identifier; // CFBundleIdentifier of its Info.plist; empty when it has none
  friend bool operator==(const AppBundle &, const AppBundle &) = default;

  // The bundle of the running executable (resolved from /proc/self/exe).
  static std::optional<AppBundle> current();
  // The bundle around the executable at `executablePath`, an absolute path
  // without links.
  static std::optional<AppBundle> forExecutable(const QString &executablePath);
  // CFBundleIdentifier of the top-level dictionary of the XML property list
  // at `path`; empty when the file cannot be read or has none.
  static QString identifierInPropertyList(const QString &path);
};

} // namespace vantorell
