#pragma once
// The window services the commands use: the application's windows in the
// order they were made, the window commands act on, sheets and popovers.
// Main thread only.

#include <QList>
#include <QWidget>

namespace vantorell::automation {

// The application's top-level windows, in the order they were made.
QList<QWidget *> windows();
// The first visible window whose identifier (object name) begins with
// "browser"; else the first visible window that can become main; else none.
QWidget *mainWindow();
// A top-level window that is not a popup, a tool window or a sheet.
bool canBecomeMain(const QWidget *window);
// The sheet the window's sheet host shows, followed to the topmost one; none
// when no sheet is attached.
QWidget *topSheet(QWidget *window);
// The visible popovers (popup windows), in window order.
QList<QWidget *> popovers();

} // namespace vantorell::automation
