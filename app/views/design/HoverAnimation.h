#pragma once

#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace vantorell {

// The hover state of a small control as a value from 0 (pointer outside) to
// 1 (inside), eased out over `duration` milliseconds, or switched at once when
// the desktop asks for less motion. The widget repaints at every step.
class HoverAnimation : public QObject {
  Q_OBJECT

public:
  HoverAnimation(QWidget *widget, int duration);

  void setHovering(bool hovering);
  bool hovering() const { return m_hovering; }
  // The current value, 0 to 1.
  qreal value() const { return m_value; }

private:
  QWidget *m_widget;
  QVariantAnimation m_animation;
  bool m_hovering = false;
  qreal m_value = 0;
};

} // namespace vantorell
