#pragma once

#include <QProxyStyle>

namespace vantorell {

// Paints the menu items whose action carries the property "destructive" (true)
// in the system red. One style serves every menu that has such an item.
class DestructiveMenuStyle final : public QProxyStyle {
  Q_OBJECT
public:
  static constexpr char property[] = "destructive";

  DestructiveMenuStyle();

  // The application's one instance, owned by the application object.
  static DestructiveMenuStyle *shared();

  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget = nullptr) const override;
};

} // namespace vantorell
