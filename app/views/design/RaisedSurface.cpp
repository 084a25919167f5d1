/*
 * Paints a card's fill and then its outline, leaving the painter's state as it was.
 */
#include "views/design/RaisedSurface.h"

#include "views/design/IconArt.h"
#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

void raisedSurface(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *widget) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(IconArt::squircle(rect, radius), Theme::raised().resolve(widget));
  painter.setPen(QPen(Theme::hairline().resolve(widget), 1));
  painter.setBrush(Qt::NoBrush);
  // The radius shrinks with the inset, 10 to 9.5, and stops at 0 for one below 0.5.
  painter.drawPath(IconArt::squircle(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5)));
  painter.restore();
}

} // namespace vantorell
