#include "views/design/BarPill.h"

#include "views/design/Environment.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vantorell {

BarPill::BarPill(BarTouch touch, bool active, QWidget *parent)
    : QWidget(parent), touch_(touch), active_(active), row_(new QHBoxLayout(this)) {
  row_->setSpacing(0);
  row_->setSizeConstraint(QLayout::SetFixedSize);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyTouch();
}

void BarPill::addSegment(QWidget *segment) {
  row_->addWidget(segment, 0, Qt::AlignVCenter);
  segment->updateGeometry();
}

void BarPill::setActive(bool active) {
  active_ = active;
  update();
}

void BarPill::setTouch(BarTouch touch) {
  touch_ = touch;
  applyTouch();
}

void BarPill::applyTouch() {
  const int side = touch_ == BarTouch::alone ? 0 : 2;
  const int vertical = touch_ == BarTouch::none ? 2 : 0;
  row_->setContentsMargins(side, vertical, side, vertical);
  const int height = touch_ == BarTouch::none ? 32 : 44;
  setMinimumHeight(height);
  setMaximumHeight(height);
  Environment::setBarTouch(this, touch_);
  for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->updateGeometry();
  row_->invalidate();
  update();
}

QRectF BarPill::pillRect() const {
  const qreal vertical = touch_ == BarTouch::none ? 0 : 6;
  const qreal side = touch_ == BarTouch::alone ? 6 : 0;
  return QRectF(rect()).adjusted(side, vertical, -side, -vertical);
}

void BarPill::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF pill = pillRect();
  painter.fillPath(Theme::barShape(pill), active_ ? Theme::accent(this, 0.12) : Theme::segmentTrack().resolve(this));
  // The border lies inside the shape's edge.
  painter.setPen(QPen(active_ ? Theme::accent(this, 0.35) : Theme::barEdge().resolve(this), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(Theme::barShape(pill.adjusted(0.5, 0.5, -0.5, -0.5)));
}

} // namespace vantorell
