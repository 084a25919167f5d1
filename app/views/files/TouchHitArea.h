#pragma once
// A larger target for a small painted button: a square around the button
// takes the presses inside it for the button. A hidden area, or a disabled
// button, takes nothing, so the press reaches what lies below (the tile
// itself). The owner keeps one per button, in its own coordinates, and feeds
// it its mouse events:
//
//   if (m_copyHit.press(event->position())) return;        // mousePressEvent
//   m_copyHit.move(event->position()); update();             // mouseMoveEvent
//   if (m_copyHit.release(event->position())) copyToComputer();   // mouseReleaseEvent
//
// The button is drawn highlighted while highlighted() is true.

#include <QPointF>
#include <QRectF>

namespace vantorell {

class TouchHitArea {
public:
  TouchHitArea() = default;
  explicit TouchHitArea(const QRectF &area) : m_area(area) {}

  // The square of `side` centred on `button` (never smaller than the button).
  static QRectF around(const QRectF &button, qreal side);
  // Whether a press at `point` belongs to the button: inside `area`, the area
  // shown and the button enabled.
  static bool hitTest(const QPointF &point, const QRectF &area, bool visible, bool enabled);

  const QRectF &area() const { return m_area; }
  void setArea(const QRectF &area) { m_area = area; }
  bool isVisible() const { return m_visible; }
  void setVisible(bool visible);
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool enabled);

  bool hitTest(const QPointF &point) const { return hitTest(point, m_area, m_visible, m_enabled); }

  // A press at `point`: true when the area takes it (the button highlights);
  // false lets the press through.
  bool press(const QPointF &point);
  // The pointer moved during a press taken: the button is highlighted exactly
  // while the pointer is inside the area.
  void move(const QPointF &point);
  // The press ends: true when the button's action should run (released
  // inside the area, the button still enabled). The highlight goes.
  bool release(const QPointF &point);
  // Ends a press without acting (the owner lost the mouse).
  void reset();

  bool pressing() const { return m_pressing; }
  bool highlighted() const { return m_highlighted; }

private:
  QRectF m_area;
  bool m_visible = true;
  bool m_enabled = true;
  bool m_pressing = false;
  bool m_highlighted = false;
};

} // namespace vantorell
