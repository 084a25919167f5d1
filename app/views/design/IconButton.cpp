/*
 * Draws a round glyph button and its pointer feedback. Enter and leave events drive a
 * HoverAnimation, whose value paintEvent() turns into the circle's opacity unless the button is
 * down. The circle is painted first, then the glyph, then the focus ring. The widget's size is
 * fixed at construction to the hit area, and the circle is centred in it.
 */
#include "views/design/IconButton.h"

#include "views/design/FocusRing.h"
#include "views/design/HoverAnimation.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

IconButton::IconButton(const QString &symbol, const QString &help, qreal size, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_size(size), m_hover(new HoverAnimation(this, 120)) {
  // Clicking does not take keyboard focus, so a click alone does not bring up the focus ring.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setHelp(help);
  setFixedSize(sizeHint());
}

void IconButton::setSymbol(const QString &symbol) {
  m_symbol = symbol;
  update();
}

void IconButton::setHelp(const QString &help) {
  m_help = help;
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  vantorell::setHelp(this, help);
}

void IconButton::setTint(std::optional<DynamicColor> tint) {
  m_tint = std::move(tint);
  update();
}

void IconButton::setRole(ButtonRole role) {
  m_role = role;
  update();
}

QSize IconButton::sizeHint() const {
  // A size of 28 gives a side of 44, a size of 50.5 gives 51.
  const int side = qCeil(std::max(minimumHit, m_size));
  return {side, side};
}

QRectF IconButton::circleRect() const {
  // Converted to QRectF first, because QRect's integer centre of a 44-point side is 21, not 22.
  const QPointF centre = QRectF(rect()).center();
  return {centre.x() - m_size / 2, centre.y() - m_size / 2, m_size, m_size};
}

QColor IconButton::glyphColor() const {
  if (m_tint)
    return m_tint->resolve(this);
  if (m_role == ButtonRole::destructive)
    return Theme::red(this);
  return Theme::secondaryLabel(this);
}

void IconButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled())
    painter.setOpacity(0.4);
  const QRectF circle = circleRect();

  // Pressing shows the stronger chip at once; hovering fades the lighter in.
  QColor fill = Qt::transparent;
  if (isDown()) {
    fill = Theme::chipHover().resolve(this);
  } else if (m_hover->value() > 0) {
    fill = Theme::chipFill().resolve(this);
    // Scaling the chip's own alpha, not replacing it, makes the fade end at the chip's normal
    // strength.
    fill.setAlphaF(float(fill.alphaF() * m_hover->value()));
  }
  if (fill.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
  }

  const qreal glyph = glyphSize();
  const QRectF box(circle.center().x() - glyph / 2, circle.center().y() - glyph / 2, glyph, glyph);
  Symbols::paint(painter, m_symbol, box, glyphColor());

  if (hasFocus()) {
    QPainterPath ring;
    ring.addEllipse(circle.adjusted(1, 1, -1, -1));
    FocusRing::paint(painter, ring, this);
  }
}

void IconButton::enterEvent(QEnterEvent *event) {
  m_hover->setHovering(true);
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
  m_hover->setHovering(false);
  QAbstractButton::leaveEvent(event);
}

} // namespace vantorell
