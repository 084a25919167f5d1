/*
 * Paints a row's pressed fill and its focus ring in two separate calls, so that the caller can
 * draw its label between them.
 */
#include "views/backup/ChecklistRowStyle.h"

#include "views/design/FocusRing.h"
#include "views/design/IconArt.h"
#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

void ChecklistRowStyle::paintBackground(QPainter &painter, const QRectF &rect, bool pressed,
                                        const QWidget *widget) const {
  if (!pressed)
    return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(IconArt::squircle(rect, radius), Theme::chipHover().resolve(widget));
  painter.restore();
}

void ChecklistRowStyle::paintRing(QPainter &painter, const QRectF &rect, const QWidget *widget) const {
  if (!focused)
    return;
  // The radius shrinks by the same 1 as the inset, from 8 to 7, so the ring's corners follow the
  // fill's.
  FocusRing::paint(painter, IconArt::squircle(rect.adjusted(1, 1, -1, -1), radius - 1), widget);
}

} // namespace vantorell
