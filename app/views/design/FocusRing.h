#pragma once

#include <QPainterPath>

class QPainter;
class QWidget;

namespace vantorell {

// The dashed ring small controls draw around themselves while they have the
// keyboard focus: a 1.5-point line in the accent colour at 75 %, 3 points
// drawn and 2.5 left out.
class FocusRing {
public:
  FocusRing() = delete;

  static constexpr qreal width = 1.5;
  static void paint(QPainter &painter, const QPainterPath &shape, const QWidget *widget);
};

} // namespace vantorell
