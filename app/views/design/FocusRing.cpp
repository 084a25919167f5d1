#include "views/design/FocusRing.h"

#include "views/design/Theme.h"

#include <QPainter>
#include <QPen>

namespace vantorell {

void FocusRing::paint(QPainter &painter, const QPainterPath &shape, const QWidget *widget) {
  QPen pen(Theme::accent(widget, 0.75), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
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
