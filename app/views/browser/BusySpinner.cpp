/*
 * Draws a ring of twelve fading strokes whose brightest one moves clockwise by one stroke per
 * timer tick, a full turn in about a second. The timer runs only between the show and hide events,
 * so a hidden spinner asks for no repaints.
 */
#include "views/browser/BusySpinner.h"

#include "views/design/Theme.h"

#include <QPainter>
#include <QTimer>

namespace vantorell {

namespace {
constexpr int kSpinnerTicks = 12;
}

BusySpinner::BusySpinner(ControlSize size, QWidget *parent)
    : QWidget(parent), side_(size == ControlSize::mini ? 12 : size == ControlSize::small ? 16 : 32),
      timer_(new QTimer(this)) {
  setFixedSize(side_, side_);
  setAccessibleName(QStringLiteral("In progress"));
  timer_->setInterval(1000 / kSpinnerTicks);
  connect(timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpinnerTicks;
    update();
  });
}

QSize BusySpinner::sizeHint() const { return QSize(side_, side_); }

void BusySpinner::showEvent(QShowEvent *) { timer_->start(); }

void BusySpinner::hideEvent(QHideEvent *) { timer_->stop(); }

void BusySpinner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const qreal outer = side_ / 2.0;
  const qreal inner = outer * 0.5;
  QColor ink = Theme::secondaryLabel(this);
  for (int tick = 0; tick < kSpinnerTicks; ++tick) {
    // How many ticks ago this stroke was the brightest. With step_ 2, stroke 2 has age 0 and alpha
    // 1.0, stroke 1 age 1 and 0.93, stroke 3 age 11 and 0.23. Adding kSpinnerTicks keeps the
    // remainder from going negative.
    const int age = (step_ - tick + kSpinnerTicks) % kSpinnerTicks;
    ink.setAlphaF(float(1.0 - 0.07 * age));
    painter.setPen(QPen(ink, std::max(1.5, side_ / 10.0), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + 1));
    painter.rotate(360.0 / kSpinnerTicks);
  }
}

} // namespace vantorell
