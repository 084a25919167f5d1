/*
 * Lets the forced active look override Qt's own answer, which still decides for hidden windows,
 * popups, tool windows and tooltips.
 */
#include "automation/WindowLook.h"

#include "automation/ActiveLook.h"

#include <QWidget>

namespace vantorell {

bool WindowLook::isActive(const QWidget *widget) {
  if (!widget)
    return false;
  const QWidget *window = widget->window();
  if (ActiveLook::isOn() && window->isVisible()) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip)
      return true;
  }
  return widget->isActiveWindow();
}

} // namespace vantorell
