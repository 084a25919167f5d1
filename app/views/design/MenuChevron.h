#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace vantorell {

// The small down chevron after a menu's title inside a segment, in the
// secondary label colour. It is drawn, never announced.
class MenuChevron {
public:
  MenuChevron() = delete;

  // Its side in points (a 9-point semibold glyph).
  static constexpr qreal side = 9;
  static void paint(QPainter &painter, const QRectF &box, const QWidget *widget);
};

} // namespace vantorell
