/*
 * Draws the tick box of a checklist row with QPainter. The widget's own paintEvent goes through
 * the static paint, which others can call with their own painter, so both give the same picture.
 * Colours are resolved against the given widget at each paint, and the object stores nothing but
 * its state.
 */
#include "views/backup/CheckGlyph.h"

#include "views/design/IconArt.h"
#include "views/design/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorell {

namespace {

const DynamicColor &checkGlyphBox() {
  // The dark value is the backup amber as the dark appearance shows it.
  static const DynamicColor box(QColor(122, 90, 0), QColor(242, 185, 38));
  return box;
}

const DynamicColor &checkGlyphMark() {
  // The alpha comes to 217, as 0.85 × 255 is 216.75.
  static const DynamicColor mark(QColor(Qt::white), QColor(0, 0, 0, qRound(0.85 * 255)));
  return mark;
}

} // namespace

CheckGlyph::CheckGlyph(CheckState state, QWidget *parent) : QWidget(parent), m_state(state) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void CheckGlyph::setState(CheckState state) {
  if (m_state == state)
    return;
  m_state = state;
  update();
}

QColor CheckGlyph::boxColor() const { return checkGlyphBox().resolve(this); }

QColor CheckGlyph::markColor() const { return checkGlyphMark().resolve(this); }

void CheckGlyph::paint(QPainter &painter, const QRectF &box, CheckState state, const QWidget *widget) {
  // The box of an 18-point symbol, centred in its frame.
  const qreal edge = 15;
  // The square moves with the box but never scales: in the 20-point widget the centre is (10, 10),
  // so it runs from 2.5 to 17.5 both ways.
  const QRectF square(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (state == CheckState::off) {
    painter.setPen(QPen(Theme::secondaryLabel(widget), 1.3));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the 1.3 pen, so the stroke's outer edge meets the edge of the filled box.
    painter.drawPath(IconArt::squircle(square.adjusted(0.65, 0.65, -0.65, -0.65), 3.2));
    painter.restore();
    return;
  }
  painter.fillPath(IconArt::squircle(square, 3.5), checkGlyphBox().resolve(widget));
  QPen pen(checkGlyphMark().resolve(widget), 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // Without this, a brush the caller left set would fill the open tick.
  painter.setBrush(Qt::NoBrush);
  const QPointF c = square.center();
  if (state == CheckState::on) {
    QPainterPath tick;
    tick.moveTo(c.x() - 3.9, c.y() + 0.2);
    tick.lineTo(c.x() - 1.2, c.y() + 2.9);
    tick.lineTo(c.x() + 4.0, c.y() - 3.2);
    painter.drawPath(tick);
  } else {
    painter.drawLine(QPointF(c.x() - 3.8, c.y()), QPointF(c.x() + 3.8, c.y()));
  }
  painter.restore();
}

void CheckGlyph::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paint(painter, rect(), m_state, this);
}

} // namespace vantorell
