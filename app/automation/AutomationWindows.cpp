#include "automation/AutomationWindows.h"

#include <QApplication>

namespace vantorell::automation {

QList<QWidget *> windows() { return QApplication::topLevelWidgets(); }

bool canBecomeMain(const QWidget *window) {
  const Qt::WindowType type = window->windowType();
  return window->isWindow() && type != Qt::Popup && type != Qt::Tool && type != Qt::Sheet && type != Qt::ToolTip &&
         type != Qt::SplashScreen;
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

QWidget *topSheet(QWidget *) { return nullptr; }

QList<QWidget *> popovers() {
  QList<QWidget *> found;
  for (QWidget *window : windows())
    if (window->isVisible() && window->windowType() == Qt::Popup)
      found << window;
  return found;
}

} // namespace vantorell::automation
