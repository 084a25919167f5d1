/*
 * Draws twelve fading ticks and turns them by moving one step counter from a timer. Showing the
 * widget starts the timer and hiding it stops it, so a hidden spinner asks for no repaints; the
 * step is kept, and the turn resumes where it stopped.
 */
#include "views/design/BusySpinner.h"

#include "views/design/Theme.h"

#include <QPainter>
#include <QTimer>

namespace vantorell {

namespace {
constexpr int kSpinnerTicks = 12;
}

BusySpinner::BusySpinner(ControlSize size, QWidget *parent)
    : QWidget(parent), m_side(size == ControlSize::mini    ? 12
                              : size == ControlSize::small ? 16
                                                           : 32),
      m_timer(new QTimer(this)) {
  setFixedSize(m_side, m_side);
  setAccessibleName(QStringLiteral("In progress"));
  m_timer->setInterval(1000 / kSpinnerTicks);
  connect(m_timer, &QTimer::timeout, this, [this] {
    m_step = (m_step + 1) % kSpinnerTicks;
    update();
  });
}

QSize BusySpinner::sizeHint() const { return QSize(m_side, m_side); }

void BusySpinner::showEvent(QShowEvent *) { m_timer->start(); }

void BusySpinner::hideEvent(QHideEvent *) { m_timer->stop(); }

void BusySpinner::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const qreal outer = m_side / 2.0;
  const qreal inner = outer * 0.5;
  QColor ink = Theme::secondaryLabel(this);
  for (int tick = 0; tick < kSpinnerTicks; ++tick) {
    // Ticks further behind the current step are fainter: with m_step 2, tick 2 has age 0 and alpha
    // 1.0, while tick 3 has age 11 and alpha 0.23. Adding kSpinnerTicks keeps the remainder from
    // going negative.
    const int age = (m_step - tick + kSpinnerTicks) % kSpinnerTicks;
    ink.setAlphaF(float(1.0 - 0.07 * age));
    painter.setPen(QPen(ink, std::max(1.5, m_side / 10.0), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + 1));
    painter.rotate(360.0 / kSpinnerTicks);
  }
}

} // namespace vantorell
