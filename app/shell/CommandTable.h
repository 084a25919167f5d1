#pragma once
// The menu bar's commands, in menu order: File (with the window items New
// Window, Close Window, Settings… and Quit around the browser commands),
// View, Go, Window and Help. Every browser, Transfers and Help window builds
// the same menu bar from this one table (MenuBuilder), and CommandState keeps
// its items' enabled and present states. Each action reads the active
// browser window's model when it runs; without one most do nothing, while
// "Back Up Phone…", "Transfers", "Refresh Whole Phone", "Disconnect" and
// "Vantorell Help" act on their own.

#include "shell/MenuCommand.h"

#include <vector>

class QWidget;

namespace vantorell {

class CommandTable {
public:
  CommandTable() = delete;

  // Tiles change by this step and stay within the stored size's range.
  static constexpr double kTileStep = 16;

  static const std::vector<MenuCommand> &commands();
  // "&File", "&View", "&Go", "&Window", "&Help".
  static QString menuTitle(MenuCommand::Menu menu);
  // The row with `id`; null for none.
  static const MenuCommand *find(const QString &id);
  // The size "Bigger Tiles" (+1) or "Smaller Tiles" (-1) makes of `size`.
  static double steppedTileSize(double size, int direction);

  // Help › About Vantorell: the version and what the application is for, in
  // a box over `window` (none: on its own).
  static QString aboutText();
  static void showAbout(QWidget *window);
};

} // namespace vantorell
