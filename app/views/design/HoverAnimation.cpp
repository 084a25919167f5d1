/*
 * Runs one animation from the current value to 0 or 1, storing each step and asking the widget to
 * repaint, so paint code only has to read value().
 */
#include "views/design/HoverAnimation.h"

#include "platform/ReducedMotion.h"

#include <QWidget>

namespace vantorell {

HoverAnimation::HoverAnimation(QWidget *widget, int duration) : QObject(widget), m_widget(widget) {
  m_animation.setDuration(duration);
  m_animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    m_value = value.toReal();
    m_widget->update();
  });
}

void HoverAnimation::setHovering(bool hovering) {
  if (m_hovering == hovering)
    return;
  m_hovering = hovering;
  // Stopped first, so a running fade cannot overwrite the value set below.
  m_animation.stop();
  const qreal target = hovering ? 1.0 : 0.0;
  if (ReducedMotion::reduce()) {
    m_value = target;
    m_widget->update();
    return;
  }
  // A fade reversed at 0.4 runs back from 0.4 instead of jumping to 1.
  m_animation.setStartValue(m_value);
  m_animation.setEndValue(target);
  m_animation.start();
}

} // namespace vantorell
