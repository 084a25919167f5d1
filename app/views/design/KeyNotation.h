#pragma once
// Keys as the menus, the shortcut table and the help write them, mapped to
// this desktop: Command is Control, Option is Alt, Shift stays Shift; the
// Delete key (⌫) with Command is Ctrl+Backspace; "+" and "−" with Command are
// the platform's zoom keys. Ctrl+Alt+T opens a terminal on common desktops,
// so Transfers (⌥⌘T) is Ctrl+Shift+T here.

#include <QKeySequence>
#include <QString>

namespace vantorell {

class KeyNotation {
public:
  // One combination in the Mac notation ("⇧⌘N", "⌘↑", "⌘+", "Space"), as a
  // key sequence; empty when it cannot be read.
  static QKeySequence sequence(const QString &combination);
  // A whole keys text ("⌘O, ⌘↓", "⌘[ / ⌘]") as a person presses it here, each
  // combination in Qt's native text ("Ctrl+O, Ctrl+Down"); separators and
  // words it cannot read are kept as they are.
  static QString text(const QString &keys);
};

} // namespace vantorell
