#include "views/files/GroupHeader.h"

#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace vantorell {

QString GroupHeader::symbol() const {
  return m_collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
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
  const QRectF chevron(button.x(), button.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, symbol(), chevron, Theme::secondaryLabel(palette));

  QFont font = Theme::font(TextStyle::body, QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(Theme::label(palette));
  const QFontMetricsF metrics(font);
  const QRectF text(chevron.right() + metrics.horizontalAdvance(QLatin1Char(' ')), button.y(),
                    button.right() - chevron.right(), button.height());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_title, Qt::ElideRight, text.width()));
  painter.restore();
}

} // namespace vantorell
