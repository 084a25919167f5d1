/*
 * A process-wide flag, off at start, can stand in for Qt's own activation state.
 */
#include "views/design/WindowLook.h"

#include <QWidget>

namespace vantorell {

namespace {

bool windowLookForced = false;

} // namespace

bool WindowLook::forcedActive() { return windowLookForced; }

void WindowLook::setForcedActive(bool on) { windowLookForced = on; }

bool WindowLook::isActive(const QWidget *widget) {
  if (!widget)
    return false;
  const QWidget *window = widget->window();
  if (windowLookForced && window->isVisible()) {
    // Popups, tool windows and tooltips fall through to Qt's real activation state even while the
    // look is forced.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip)
      return true;
  }
  return widget->isActiveWindow();
}

} // namespace vantorell
