#pragma once
// The reference list of keyboard shortcuts that the Keyboard settings pane
// and the Help window's keyboard topic show. Its keys come from the menu
// commands' key table, so the menus, the pane and Help list the same keys.

#include "views/design/ShortcutTable.h"

#include <QList>

namespace vantorell {

class KeyboardShortcuts {
public:
  // The rows with their keys as a person presses them on this desktop
  // ("Ctrl+Shift+N", "Alt+Left / Alt+Right, Ctrl+[ / Ctrl+]").
  static const QList<ShortcutTable::Row> &rows();
};

} // namespace vantorell
