#pragma once

#include "views/design/BarTouch.h"

#include <QWidget>

class QHBoxLayout;

namespace vantorell {

// The rounded container of a row of bar segments: a 32-point pill with the
// segment track and a hairline border (accent-tinted when active). With
// `tall` it lays out 44 points high, with `alone` 44 points wide as well, for
// larger hit areas, while what it draws stays the same. The touch mode
// reaches the segments through Environment::barTouch.
class BarPill : public QWidget {
  Q_OBJECT

public:
  explicit BarPill(BarTouch touch = BarTouch::none, bool active = false, QWidget *parent = nullptr);

  void addSegment(QWidget *segment);
  void setActive(bool active);
  bool isActive() const { return m_active; }
  void setTouch(BarTouch touch);
  BarTouch touch() const { return m_touch; }
  // The drawn pill inside the layout rectangle.
  QRectF pillRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void applyTouch();

  BarTouch m_touch;
  bool m_active;
  QHBoxLayout *m_row;
};

} // namespace vantorell
