#include "views/design/SymbolView.h"

#include "views/design/Environment.h"
#include "views/design/Symbols.h"

#include <QPainter>

namespace vantorell {

SymbolView::SymbolView(const QString &symbol, qreal glyph, std::optional<DynamicColor> tint, QWidget *parent)
    : QWidget(parent), symbol_(symbol), glyph_(glyph), tint_(std::move(tint)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &symbol) {
  symbol_ = symbol;
  update();
}

void SymbolView::setTint(std::optional<DynamicColor> tint) {
  tint_ = std::move(tint);
  update();
}

QColor SymbolView::color() const { return tint_ ? tint_->resolve(this) : Environment::domainTint(this).resolve(this); }

QSize SymbolView::sizeHint() const {
  const int side = qCeil(glyph_);
  return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF area(rect());
  const qreal side = std::min({glyph_, area.width(), area.height()});
  Symbols::paint(painter, symbol_, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), color());
}

} // namespace vantorell
