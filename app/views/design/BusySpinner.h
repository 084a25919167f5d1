#pragma once

#include "views/design/ControlSize.h"

#include <QWidget>

class QTimer;

namespace vantorell {

// An indeterminate progress spinner: twelve ticks whose brightness turns
// while the spinner is shown. Small is 16 points, mini 12.
class BusySpinner : public QWidget {
  Q_OBJECT

public:
  explicit BusySpinner(ControlSize size = ControlSize::small, QWidget *parent = nullptr);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  int m_side;
  int m_step = 0;
  QTimer *m_timer;
};

} // namespace vantorell
