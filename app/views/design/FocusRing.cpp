#include "views/design/FocusRing.h"

#include "views/design/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

qreal focusRingLuminance(const QColor &color) {
  const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

QColor focusRingOver(const QColor &top, const QColor &ground) {
  const qreal a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                          float(top.greenF() * a + ground.greenF() * (1 - a)),
                          float(top.blueF() * a + ground.blueF() * (1 - a)));
}

} // namespace

qreal FocusRing::contrast(const QColor &a, const QColor &b) {
  const qreal la = focusRingLuminance(a);
  const qreal lb = focusRingLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusRing::color(const QWidget *widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  // Drawn over the window or over a view's base (the icon view's tiles).
  const QColor grounds[] = {palette.color(QPalette::Window), palette.color(QPalette::Base)};
  // A line of this width, antialiased, covers no pixel whole where it
  // straddles two (three quarters of each): what shows is the colour that
  // much over the ground, which must keep the contrast.
  const auto holds = [&grounds](const QColor &ring) {
    QColor seen = ring;
    seen.setAlphaF(ring.alphaF() * kLeastCover);
    return std::all_of(std::begin(grounds), std::end(grounds), [&seen](const QColor &ground) {
      return contrast(focusRingOver(seen, ground), ground) >= kLeastContrast;
    });
  };
  const QColor accent = Theme::accent(widget, 0.75);
  if (holds(accent))
    return accent;
  // Towards white over a dark window, towards black over a light one.
  const QColor toward = Theme::isDark(palette) ? QColor(Qt::white) : QColor(Qt::black);
  QColor ring = Theme::accent(widget);
  for (int step = 0; step < 30 && !holds(ring); ++step)
    ring = QColor::fromRgbF(float(ring.redF() * 0.85 + toward.redF() * 0.15),
                            float(ring.greenF() * 0.85 + toward.greenF() * 0.15),
                            float(ring.blueF() * 0.85 + toward.blueF() * 0.15));
  return ring;
}

void FocusRing::paint(QPainter &painter, const QPainterPath &shape, const QWidget *widget) {
  QPen pen(color(widget), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  // Qt counts dashes in pen widths.
  pen.setDashPattern({3 / width, 2.5 / width});
  pen.setDashOffset(0);
  pen.setMiterLimit(10);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.restore();
}

} // namespace vantorell
