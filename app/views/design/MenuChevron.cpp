/*
 * Paints one symbol into the caller's box, asking for its colour afresh on each call, so none is
 * stored here.
 */
#include "views/design/MenuChevron.h"

#include "views/design/Symbols.h"
#include "views/design/Theme.h"

namespace vantorell {

void MenuChevron::paint(QPainter &painter, const QRectF &box, const QWidget *widget) {
  Symbols::paint(painter, QStringLiteral("chevron.down"), box, Theme::secondaryLabel(widget));
}

} // namespace vantorell
