#pragma once
// Gives a window the application's menu bar: File, View, Go, Window and
// Help from the command table, the same in every browser and Transfers
// window (each window has its own bar here). Each item's shortcut belongs to
// the window (Qt::WindowShortcut), so it fires while the menus are closed,
// and only while its item is enabled; the action reads the active browser
// window's model when it runs, so in a window without a model the items
// follow their no-model rules. A CommandState made for the window keeps the
// items up to date. Main thread only.

#include "shell/CommandEnvironment.h"

#include <functional>

class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;
class QObject;

namespace vantorell {

class CommandState;

class MenuBuilder {
public:
  MenuBuilder() = delete;

  // Fills the window's menu bar with the application's menus (replacing
  // what it held) and answers the state object keeping them, a child of the
  // window.
  static CommandState *attach(QMainWindow *window);
  // The same over `environment` (its empty members are the application's).
  static CommandState *attach(QMainWindow *window, const CommandEnvironment &environment);
  // A window where the browser's menus would do nothing (the Settings and
  // Help windows): no menu bar, only the keys that act there, Close Window,
  // Quit and Help (each an action of the window named by its command).
  static CommandState *attachKeys(QWidget *window);
  // The same as attachKeys for a window that is not a main window (the
  // Settings window).
  static CommandState *attach(QWidget *window);

  // Makes the updater's item; when set, each menu bar made afterwards gets
  // it in File, just before "Settings…". An empty function removes it.
  using UpdateCommands = std::function<QAction *(QObject *parent)>;
  static void setUpdateCommands(UpdateCommands make);

private:
  static CommandState *fill(QWidget *window, QMenuBar *bar, const CommandEnvironment &environment);
};

} // namespace vantorell
