/*
 * Watches the application's events for shows and appends each new window to a list of guarded
 * pointers, then merges that list with Qt's own top-level widgets when asked.
 */
#include "automation/WindowRegistry.h"

#include <QApplication>
#include <QEvent>

namespace vantorell {

WindowRegistry &WindowRegistry::shared() {
  // Never deleted, so no destructor runs during static teardown at exit.
  static WindowRegistry *registry = new WindowRegistry;
  return *registry;
}

WindowRegistry::WindowRegistry() {
  if (QCoreApplication *app = QCoreApplication::instance())
    app->installEventFilter(this);
  // Windows made before the registry was asked for, in no particular order.
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible())
      add(window);
}

void WindowRegistry::add(QWidget *window) {
  if (!window || !window->isWindow())
    return;
  for (const QPointer<QWidget> &known : std::as_const(m_windows))
    if (known == window)
      return;
  m_windows.removeIf([](const QPointer<QWidget> &known) { return known.isNull(); });
  m_windows.append(window);
}

QList<QWidget *> WindowRegistry::windows() {
  QList<QWidget *> all;
  // An entered widget may have been given a parent since, so isWindow() is asked again.
  for (const QPointer<QWidget> &window : std::as_const(m_windows))
    if (window && window->isWindow())
      all.append(window);
  for (QWidget *window : QApplication::topLevelWidgets())
    if (!all.contains(window))
      all.append(window);
  return all;
}

bool WindowRegistry::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->isWindow())
      add(widget);
  }
  // False passes the event on to its receiver; the filter only observes.
  return false;
}

} // namespace vantorell
