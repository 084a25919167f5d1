#include "views/design/HoverAnimation.h"

#include "platform/ReducedMotion.h"

#include <QWidget>

namespace vantorell {

HoverAnimation::HoverAnimation(QWidget *widget, int duration) : QObject(widget), widget_(widget) {
  animation_.setDuration(duration);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    value_ = value.toReal();
    widget_->update();
  });
}

void HoverAnimation::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  animation_.stop();
  const qreal target = hovering ? 1.0 : 0.0;
  if (ReducedMotion::reduce()) {
    value_ = target;
    widget_->update();
    return;
  }
  animation_.setStartValue(value_);
  animation_.setEndValue(target);
  animation_.start();
}

} // namespace vantorell
