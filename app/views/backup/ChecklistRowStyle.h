#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace vantorell {

// How a checklist row (and the header of the earlier backups) draws behind
// and over its label: a rounded rectangle of radius 8 filled with
// Theme::chipHover while pressed, and, while `focused`, the dashed focus ring
// on the same shape inset by 1. No hover effect.
struct ChecklistRowStyle {
  static constexpr qreal radius = 8;

  bool focused = false;

  // Behind the label.
  void paintBackground(QPainter &painter, const QRectF &rect, bool pressed, const QWidget *widget) const;
  // Over the label.
  void paintRing(QPainter &painter, const QRectF &rect, const QWidget *widget) const;
};

} // namespace vantorell
