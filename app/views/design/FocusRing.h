#pragma once

#include <QPainterPath>

class QPainter;
class QWidget;

namespace vantorell {

// The dashed ring small controls draw around themselves while they have the
// keyboard focus: a 1.5-point line in the accent colour at 75 %, 3 points
// drawn and 2.5 left out. Where that colour would not stand out from the
// window's or a view's base (a dark accent in the dark palette), the ring is
// the accent made lighter or darker until it does, fully opaque.
class FocusRing {
public:
  FocusRing() = delete;

  static constexpr qreal width = 1.5;
  // The least contrast of the ring against the window's colour and a view's
  // base, as drawn: with the least share of a pixel the line covers.
  static constexpr qreal kLeastContrast = 3.0;
  static constexpr qreal kLeastCover = 0.75;
  static void paint(QPainter &painter, const QPainterPath &shape, const QWidget *widget);
  // The ring's colour over `widget`'s window colour.
  static QColor color(const QWidget *widget);
  // The contrast ratio of two opaque colours (1 to 21).
  static qreal contrast(const QColor &a, const QColor &b);
};

} // namespace vantorell
