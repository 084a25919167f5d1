#include "views/design/IconButton.h"

#include "views/design/FocusRing.h"
#include "views/design/HoverAnimation.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

IconButton::IconButton(const QString &symbol, const QString &help, qreal size, QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), hover_(new HoverAnimation(this, 120)) {
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setHelp(help);
  setFixedSize(sizeHint());
}

void IconButton::setSymbol(const QString &symbol) {
  symbol_ = symbol;
  update();
}

void IconButton::setHelp(const QString &help) {
  help_ = help;
  vantorell::setHelp(this, help);
}

void IconButton::setTint(std::optional<DynamicColor> tint) {
  tint_ = std::move(tint);
  update();
}

void IconButton::setRole(ButtonRole role) {
  role_ = role;
  update();
}

QSize IconButton::sizeHint() const {
  const int side = qCeil(std::max(minimumHit, size_));
  return {side, side};
}

QRectF IconButton::circleRect() const {
  const QPointF centre = QRectF(rect()).center();
  return {centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_};
}

QColor IconButton::glyphColor() const {
  if (tint_) return tint_->resolve(this);
  if (role_ == ButtonRole::destructive) return Theme::red(this);
  return Theme::secondaryLabel(this);
}

void IconButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.4);
  const QRectF circle = circleRect();

  // Pressing shows the stronger chip at once; hovering fades the lighter in.
  QColor fill = Qt::transparent;
  if (isDown()) {
    fill = Theme::chipHover().resolve(this);
  } else if (hover_->value() > 0) {
    fill = Theme::chipFill().resolve(this);
    fill.setAlphaF(float(fill.alphaF() * hover_->value()));
  }
  if (fill.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
  }

  const qreal glyph = glyphSize();
  const QRectF box(circle.center().x() - glyph / 2, circle.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, symbol_, box, glyphColor());

  if (hasFocus()) {
    QPainterPath ring;
    ring.addEllipse(circle.adjusted(1, 1, -1, -1));
    FocusRing::paint(painter, ring, this);
  }
}

void IconButton::enterEvent(QEnterEvent *event) {
  hover_->setHovering(true);
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
  hover_->setHovering(false);
  QAbstractButton::leaveEvent(event);
}

} // namespace vantorell
