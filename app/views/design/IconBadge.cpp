/*
 * Paints a tinted badge and its shadow in a widget of fixed size. The size given at construction
 * drives the geometry: shadowMargin() follows from it, sizeHint() adds that margin on both sides
 * and badgeRect() puts the badge inside it. Symbol and tint leave the geometry alone, so changing
 * them only needs a repaint.
 */
#include "views/design/IconBadge.h"

#include "views/design/IconArt.h"
#include "views/design/Shadow.h"
#include "views/design/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vantorell {

IconBadge::IconBadge(const QString &symbol, const DynamicColor &tint, qreal size, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_size(size) {
  setFixedSize(sizeHint());
  setAccessibleName(QString());
}

void IconBadge::setSymbol(const QString &symbol) {
  m_symbol = symbol;
  update();
}

void IconBadge::setTint(const DynamicColor &tint) {
  m_tint = tint;
  update();
}

int IconBadge::shadowMargin() const {
  // The blur reaches about one and a half times its radius, plus the drop.
  return int(std::ceil(0.14 * m_size * 1.5 + 0.05 * m_size));
}

QRectF IconBadge::badgeRect() const {
  const qreal margin = shadowMargin();
  return {margin, margin, m_size, m_size};
}

QSize IconBadge::sizeHint() const {
  const int side = int(std::ceil(m_size)) + 2 * shadowMargin();
  return {side, side};
}

void IconBadge::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF badge = badgeRect();
  const QPainterPath shape = IconArt::squircle(badge, cornerRadius());
  const QColor tint = m_tint.resolve(this);
  const qreal ratio = devicePixelRatioF();

  QColor shade = tint;
  shade.setAlphaF(0.28f);
  // Blur and drop are given in device pixels, hence the ratio.
  Shadow::cast(painter, shape, shade, 0.14 * m_size * ratio, {0, 0.05 * m_size * ratio});

  QLinearGradient gradient(badge.topLeft(), badge.bottomLeft());
  gradient.setColorAt(0, tint.lighter(118));
  gradient.setColorAt(1, tint);
  painter.fillPath(shape, gradient);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
  painter.setBrush(Qt::NoBrush);
  // The half-point pen is centred on its path, so an inset of 0.25 with a radius smaller by as
  // much keeps the edge inside the badge.
  painter.drawPath(IconArt::squircle(badge.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius() - 0.25));

  const qreal glyph = glyphSize();
  Symbols::paint(painter, m_symbol, QRectF(badge.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                 Qt::white);
}

} // namespace vantorell
