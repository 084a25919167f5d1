/*
 * Keeps two values apart: the drawn one in m_progress and QProgressBar's own, which assistive
 * tools read. A new step changes the first and repaints; the bar's turn then copies it to the
 * second and emits told(). Painting puts the drawn value into the style option in place of the
 * base one. A hidden bar sets both at once, without the signal.
 */
#include "views/design/PacedProgressBar.h"

#include "views/design/AccessiblePace.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>

namespace vantorell {

PacedProgressBar::PacedProgressBar(QWidget *parent) : QProgressBar(parent) {}

// The requested callback captures this bar, so the request must not outlive it.
PacedProgressBar::~PacedProgressBar() { AccessiblePace::cancel(this); }

void PacedProgressBar::setProgress(int value) {
  value = std::clamp(value, minimum(), std::max(minimum(), maximum()));
  // Both values are compared: a step already drawn but not yet told still has to ask for a turn.
  if (value == m_progress && value == this->value())
    return;
  m_progress = value;
  update();
  if (!isVisible()) {
    // Out of sight Qt tells nobody: the value read later is simply current.
    AccessiblePace::cancel(this);
    QProgressBar::setValue(value);
    return;
  }
  AccessiblePace::request(this, [this] { tell(); });
}

void PacedProgressBar::tellNow() {
  AccessiblePace::cancel(this);
  tell();
}

void PacedProgressBar::tell() {
  if (value() == m_progress)
    return;
  QProgressBar::setValue(m_progress);
  Q_EMIT told();
}

void PacedProgressBar::showEvent(QShowEvent *event) {
  QProgressBar::showEvent(event);
  // Shown with its value: what it reads is what it draws.
  if (value() != m_progress)
    AccessiblePace::request(this, [this] { tell(); });
}

void PacedProgressBar::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  // Equal ends are Qt's busy indicator, which has no step to draw.
  if (minimum() != maximum())
    option.progress = m_progress;
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace vantorell
