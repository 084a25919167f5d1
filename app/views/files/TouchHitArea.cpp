/*
 * Turns a press, its moves and its release into one yes or no for a button; a refused press leaves
 * the later moves and release without effect.
 */
#include "views/files/TouchHitArea.h"

#include <algorithm>

namespace vantorell {

QRectF TouchHitArea::around(const QRectF &button, qreal side) {
  // Each axis grows on its own: with side 24, a 30 by 12 button gets 30 by 24.
  const qreal width = std::max(side, button.width());
  const qreal height = std::max(side, button.height());
  QRectF square(0, 0, width, height);
  square.moveCenter(button.center());
  return square;
}

bool TouchHitArea::hitTest(const QPointF &point, const QRectF &area, bool visible, bool enabled) {
  return visible && enabled && area.contains(point);
}

void TouchHitArea::setVisible(bool visible) {
  m_visible = visible;
  // Hiding ends a press for good, so showing the area again before the release does not revive it.
  if (!visible)
    reset();
}

void TouchHitArea::setEnabled(bool enabled) {
  m_enabled = enabled;
  if (!enabled)
    reset();
}

bool TouchHitArea::press(const QPointF &point) {
  m_pressing = hitTest(point);
  m_highlighted = m_pressing;
  return m_pressing;
}

void TouchHitArea::move(const QPointF &point) {
  // Leaving the area keeps the press, so coming back highlights again.
  if (m_pressing)
    m_highlighted = m_area.contains(point);
}

bool TouchHitArea::release(const QPointF &point) {
  // Worked out before reset() clears m_pressing.
  const bool acts = m_pressing && m_enabled && m_visible && m_area.contains(point);
  reset();
  return acts;
}

void TouchHitArea::reset() {
  m_pressing = false;
  m_highlighted = false;
}

} // namespace vantorell
