/*
 * Draws a marked menu item from a copy of its style option with a red palette and hands all other
 * drawing to QProxyStyle unchanged.
 */
#include "views/files/DestructiveMenuStyle.h"

#include "views/design/Theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace vantorell {

DestructiveMenuStyle::DestructiveMenuStyle() : QProxyStyle() {}

DestructiveMenuStyle *DestructiveMenuStyle::shared() {
  // The pointer turns null when the application object deletes the style, so a later call makes a
  // new one.
  static QPointer<DestructiveMenuStyle> style;
  if (!style) {
    style = new DestructiveMenuStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

void DestructiveMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const {
  if (element == CE_MenuItem) {
    const auto *menu = qobject_cast<const QMenu *>(widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    // The style option does not name its action, so it is found by the middle of the item's
    // rectangle.
    const QAction *action = menu && item ? menu->actionAt(item->rect.center()) : nullptr;
    if (action && action->property(property).toBool()) {
      QStyleOptionMenuItem red(*item);
      const QColor color = Theme::red(widget);
      // The disabled group is left out, so a disabled item keeps its usual colours.
      for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
          red.palette.setColor(group, role, color);
      QProxyStyle::drawControl(element, &red, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace vantorell
