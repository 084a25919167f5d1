#pragma once
// Makes an installed application folder known to the desktop: the desktop
// entry "$XDG_DATA_HOME/applications/com.kelvra.vantorell.desktop" that
// starts its program (with the files and addresses it is asked to open) and
// shows the folder's icon, then update-desktop-database on that folder when
// the tool is installed.

#include <QByteArray>
#include <QString>

namespace vantorell {

class DesktopRegistration {
public:
  // "$XDG_DATA_HOME/applications/" and the desktop-file id.
  static QString entryPath();

  // Writes the entry for `bundle`; with `update` false an entry already
  // there is kept as it is. Answers false when the entry could not be
  // written; the database tool's outcome is not looked at.
  static bool registerBundle(const QString &bundle, bool update);

  // The entry's text for the program at `program` with the icon file
  // `icon`, its Exec value quoted by the desktop-entry rules and followed by
  // %U, so files and addresses opened with it reach the program.
  static QByteArray entryFor(const QString &program, const QString &icon);

  // The bundle's program: "Contents/MacOS/" and its CFBundleExecutable, or
  // "Vantorell" when it has none or one that is not a plain file name.
  static QString programOf(const QString &bundle);

  // The bundle's painted icon, "Contents/Resources/Vantorell.png".
  static QString iconOf(const QString &bundle);
};

} // namespace vantorell
