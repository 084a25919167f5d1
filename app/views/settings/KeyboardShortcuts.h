#pragma once
// The reference list of keyboard shortcuts that the Keyboard settings pane
// and the Help window's keyboard topic show. Written out row by row; it is
// not read from the menus.

#include "views/design/ShortcutTable.h"

#include <QList>

namespace vantorell {

class KeyboardShortcuts {
public:
  // The 22 rows with their keys in the Mac notation the menus are written in
  // ("⇧⌘N", "⌘+ / ⌘−").
  static const QList<ShortcutTable::Row> &macRows();
  // The same rows with the keys as a person presses them on this desktop
  // ("Ctrl+Shift+N", "Ctrl++ / Ctrl+-"). Transfers is Ctrl+Shift+T, not
  // Ctrl+Alt+T, which opens a terminal on common desktops.
  static const QList<ShortcutTable::Row> &rows();
};

} // namespace vantorell
