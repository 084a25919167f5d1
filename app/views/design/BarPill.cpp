/*
 * Lays out bar segments in a row and paints one rounded pill behind them. applyTouch() alone turns
 * the touch mode into margins, height and the value the segments read, and pillRect() takes the
 * extra room off again for painting.
 */
#include "views/design/BarPill.h"

#include "views/design/Environment.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vantorell {

BarPill::BarPill(BarTouch touch, bool active, QWidget *parent)
    : QWidget(parent), m_touch(touch), m_active(active), m_row(new QHBoxLayout(this)) {
  m_row->setSpacing(0);
  // Ties the pill's size to its row, so a segment that is added or grows resizes it.
  m_row->setSizeConstraint(QLayout::SetFixedSize);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyTouch();
}

void BarPill::addSegment(QWidget *segment) {
  m_row->addWidget(segment, 0, Qt::AlignVCenter);
  segment->updateGeometry();
}

void BarPill::setActive(bool active) {
  m_active = active;
  update();
}

void BarPill::setTouch(BarTouch touch) {
  m_touch = touch;
  applyTouch();
}

void BarPill::applyTouch() {
  const int side = m_touch == BarTouch::alone ? 0 : 2;
  const int vertical = m_touch == BarTouch::none ? 2 : 0;
  m_row->setContentsMargins(side, vertical, side, vertical);
  const int height = m_touch == BarTouch::none ? 32 : 44;
  setMinimumHeight(height);
  setMaximumHeight(height);
  // Must come before the children are told to measure again, as their size hints read this value.
  Environment::setBarTouch(this, m_touch);
  for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    child->updateGeometry();
  m_row->invalidate();
  update();
}

QRectF BarPill::pillRect() const {
  // The taller modes lay out 44 high; 6 off the top and bottom leaves the same 32 that is drawn
  // without them.
  const qreal vertical = m_touch == BarTouch::none ? 0 : 6;
  const qreal side = m_touch == BarTouch::alone ? 6 : 0;
  return QRectF(rect()).adjusted(side, vertical, -side, -vertical);
}

void BarPill::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF pill = pillRect();
  painter.fillPath(Theme::barShape(pill), m_active ? Theme::accent(this, 0.12) : Theme::segmentTrack().resolve(this));
  // The border lies inside the shape's edge.
  painter.setPen(QPen(m_active ? Theme::accent(this, 0.35) : Theme::barEdge().resolve(this), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(Theme::barShape(pill.adjusted(0.5, 0.5, -0.5, -0.5)));
}

} // namespace vantorell
