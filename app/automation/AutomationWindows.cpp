#include "automation/AutomationWindows.h"

#include "shell/WindowRegistry.h"
#include "views/browser/SheetHost.h"
#include "views/sheets/SheetDialog.h"

#include <QApplication>
#include <QDialog>

namespace vantorell::automation {

namespace {

// The sheet the window's own sheet host shows, if any.
QWidget *windowsHostSheet(const QWidget *window) {
  for (SheetHost *host : window->findChildren<SheetHost *>(Qt::FindDirectChildrenOnly))
    if (SheetDialog *shown = host->shown(); shown && shown->isVisible())
      return shown;
  return nullptr;
}

// A visible dialog that stands modal over `sheet` (a sheet over a sheet),
// the one shown last when there are several.
QWidget *windowsSheetOver(const QWidget *sheet) {
  QWidget *over = nullptr;
  for (QDialog *dialog : sheet->findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
    if (dialog->isWindow() && dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
      over = dialog;
  return over;
}

bool windowsIsSheet(const QWidget *window) {
  const QWidget *parent = window->parentWidget();
  if (!parent || !qobject_cast<const QDialog *>(window))
    return false;
  for (SheetHost *host : parent->findChildren<SheetHost *>(Qt::FindDirectChildrenOnly))
    if (host->shown() == window)
      return true;
  // A modal dialog over a sheet is a sheet too.
  return window->windowModality() != Qt::NonModal && parent->isWindow() && windowsIsSheet(parent);
}

} // namespace

QList<QWidget *> windows() { return WindowRegistry::shared().windows(); }

bool canBecomeMain(const QWidget *window) {
  if (!window || !window->isWindow())
    return false;
  const Qt::WindowType type = window->windowType();
  if (type == Qt::Popup || type == Qt::Tool || type == Qt::Sheet || type == Qt::ToolTip || type == Qt::SplashScreen ||
      type == Qt::Drawer)
    return false;
  return !windowsIsSheet(window);
}

QWidget *mainWindow() {
  const QList<QWidget *> all = windows();
  for (QWidget *window : all)
    if (window->isVisible() && window->objectName().startsWith(QLatin1String("browser")))
      return window;
  for (QWidget *window : all)
    if (window->isVisible() && canBecomeMain(window))
      return window;
  return nullptr;
}

QWidget *topSheet(QWidget *window) {
  if (!window)
    return nullptr;
  QWidget *sheet = windowsHostSheet(window);
  if (!sheet)
    return nullptr;
  // Bounded: a chain of sheets is short, and a loop of parents impossible.
  for (int depth = 0; depth < 32; ++depth) {
    QWidget *over = windowsSheetOver(sheet);
    if (!over)
      break;
    sheet = over;
  }
  return sheet;
}

QList<QWidget *> popovers() {
  QList<QWidget *> found;
  for (QWidget *window : windows())
    if (window->isVisible() && window->windowType() == Qt::Popup)
      found << window;
  return found;
}

} // namespace vantorell::automation
