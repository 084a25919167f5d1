/*
 * Paints one symbol through Symbols::paint(), in a colour worked out afresh at each paint. The
 * setters store their value and ask for a repaint; the size hint depends on the glyph size alone,
 * so neither needs a new layout.
 */
#include "views/design/SymbolView.h"

#include "views/design/Environment.h"
#include "views/design/Symbols.h"

#include <QPainter>

namespace vantorell {

SymbolView::SymbolView(const QString &symbol, qreal glyph, std::optional<DynamicColor> tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_glyph(glyph), m_tint(std::move(tint)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &symbol) {
  m_symbol = symbol;
  update();
}

void SymbolView::setTint(std::optional<DynamicColor> tint) {
  m_tint = std::move(tint);
  update();
}

QColor SymbolView::color() const {
  return m_tint ? m_tint->resolve(this) : Environment::domainTint(this).resolve(this);
}

QSize SymbolView::sizeHint() const {
  const int side = qCeil(m_glyph);
  return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF area(rect());
  // A widget smaller than the glyph shrinks it: 13 points in a 10 by 20 box are painted 10 wide,
  // centred.
  const qreal side = std::min({m_glyph, area.width(), area.height()});
  Symbols::paint(painter, m_symbol, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), color());
}

} // namespace vantorell
