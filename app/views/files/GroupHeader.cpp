/*
 * Words and draws a month's header from its title and collapsed state. paint() lays out the
 * chevron and the title inside buttonRect(), the same area the view hit-tests, and takes the glyph
 * from symbol() so that its direction matches the layout.
 */
#include "views/files/GroupHeader.h"

#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace vantorell {

QString GroupHeader::symbol(bool mirrored) const {
  if (!m_collapsed)
    return QStringLiteral("chevron.down");
  return mirrored ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

QString GroupHeader::symbolDescription() const { return m_collapsed ? QStringLiteral("Show") : QStringLiteral("Hide"); }

QString GroupHeader::toolTip() const {
  return QStringLiteral("Click to ") + (m_collapsed ? QStringLiteral("show") : QStringLiteral("hide")) +
         QStringLiteral(" this month; Ctrl-click (or View \u203a ") +
         (m_collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse")) +
         QStringLiteral(" All Months) for every month");
}

void GroupHeader::paint(QPainter &painter, const QRectF &strip, const QWidget *palette) const {
  painter.save();
  painter.fillRect(strip, palette->palette().color(QPalette::Window));
  const QRectF button = buttonRect(strip);
  const qreal glyph = 11;
  // A right-to-left layout reads the strip from the right: the chevron
  // first, then the title.
  const bool mirrored = palette->isRightToLeft();
  // For a strip 400 wide at x 0 the button spans 16 to 384, so the chevron covers 16 to 27, or 373
  // to 384 when mirrored.
  const QRectF chevron(mirrored ? button.right() - glyph : button.x(), button.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, symbol(mirrored), chevron, Theme::secondaryLabel(palette));

  QFont font = Theme::font(TextStyle::body, QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(Theme::label(palette));
  const QFontMetricsF metrics(font);
  const qreal gap = metrics.horizontalAdvance(QLatin1Char(' '));
  // The title gets what the chevron and one space's width leave of the button.
  const QRectF text =
      mirrored ? QRectF(button.x(), button.y(), chevron.left() - gap - button.x(), button.height())
               : QRectF(chevron.right() + gap, button.y(), button.right() - chevron.right() - gap, button.height());
  // AlignAbsolute keeps Qt from swapping left and right again in a right-to-left layout, as
  // `mirrored` has already chosen the side.
  painter.drawText(text, (mirrored ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter,
                   metrics.elidedText(m_title, Qt::ElideRight, text.width()));
  painter.restore();
}

} // namespace vantorell
