#include "views/design/IconBadge.h"

#include "views/design/IconArt.h"
#include "views/design/Shadow.h"
#include "views/design/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vantorell {

IconBadge::IconBadge(const QString &symbol, const DynamicColor &tint, qreal size, QWidget *parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size) {
  setFixedSize(sizeHint());
  setAccessibleName(QString());
}

void IconBadge::setSymbol(const QString &symbol) {
  symbol_ = symbol;
  update();
}

void IconBadge::setTint(const DynamicColor &tint) {
  tint_ = tint;
  update();
}

int IconBadge::shadowMargin() const {
  // The blur reaches about one and a half times its radius, plus the drop.
  return int(std::ceil(0.14 * size_ * 1.5 + 0.05 * size_));
}

QRectF IconBadge::badgeRect() const {
  const qreal margin = shadowMargin();
  return {margin, margin, size_, size_};
}

QSize IconBadge::sizeHint() const {
  const int side = int(std::ceil(size_)) + 2 * shadowMargin();
  return {side, side};
}

void IconBadge::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF badge = badgeRect();
  const QPainterPath shape = IconArt::squircle(badge, cornerRadius());
  const QColor tint = tint_.resolve(this);
  const qreal ratio = devicePixelRatioF();

  QColor shade = tint;
  shade.setAlphaF(0.28f);
  Shadow::cast(painter, shape, shade, 0.14 * size_ * ratio, {0, 0.05 * size_ * ratio});

  QLinearGradient gradient(badge.topLeft(), badge.bottomLeft());
  gradient.setColorAt(0, tint.lighter(118));
  gradient.setColorAt(1, tint);
  painter.fillPath(shape, gradient);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(IconArt::squircle(badge.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius() - 0.25));

  const qreal glyph = glyphSize();
  Symbols::paint(painter, symbol_, QRectF(badge.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), Qt::white);
}

} // namespace vantorell
