/*
 * Draws, sizes and hit-tests one button of a bar, showing a label or a symbol, with an optional
 * menu. Its geometry follows the touch mode: touchPadding() reads it, sizeHint() adds it around
 * the segment, and segmentRect() takes it off again for painting and for placing the menu. A
 * change that can alter the width must therefore call updateGeometry() as well as update().
 */
#include "views/design/BarSegment.h"

#include "views/design/Environment.h"
#include "views/design/FocusRing.h"
#include "views/design/HoverAnimation.h"
#include "views/design/MenuChevron.h"
#include "views/design/PlainText.h"
#include "views/design/Shadow.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>

namespace vantorell {
namespace {

constexpr qreal sidePadding = 10;
constexpr qreal chevronGap = 4;

} // namespace

BarSegment::BarSegment(const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_hover(new HoverAnimation(this, 150)) {
  setText(text);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Tied to the press, so a menu opens as the button goes down and does not wait for the release.
  connect(this, &QAbstractButton::pressed, this, &BarSegment::popUpMenu);
}

BarSegment::BarSegment(const QString &symbol, const QString &help, QWidget *parent) : BarSegment(QString(), parent) {
  m_symbol = symbol;
  // With this set, sizeHint() and paintEvent() pass over the text, which stays empty.
  m_iconOnly = true;
  setHelp(this, help);
}

void BarSegment::setSelected(bool selected) {
  if (m_selected == selected)
    return;
  m_selected = selected;
  // A selected label is set in a heavier font and can be wider, so the size is asked for again;
  // setActive() changes colours only and just repaints.
  updateGeometry();
  update();
}

void BarSegment::setActive(bool active) {
  m_active = active;
  update();
}

void BarSegment::setMenu(QMenu *menu) {
  m_menu = menu;
  // The chevron takes up width beside the label, so gaining or losing a menu changes the size
  // hint.
  updateGeometry();
  update();
}

void BarSegment::popUpMenu() {
  if (!m_menu)
    return;
  // Measured from the drawn segment, not the widget: in the taller modes the menu would otherwise
  // open below the invisible padding.
  const QPoint below = mapToGlobal(segmentRect().bottomLeft().toPoint() + QPoint(0, 2));
  m_menu->exec(below);
  // exec() returns once the menu has closed. The menu took the mouse release, so the button would
  // go on looking pressed.
  setDown(false);
}

QFont BarSegment::labelFont() const {
  return Theme::font(TextStyle::body, m_selected ? QFont::DemiBold : QFont::Normal);
}

QMargins BarSegment::touchPadding() const {
  switch (Environment::barTouch(this)) {
  case BarTouch::none: return {};
  case BarTouch::tall: return {0, 8, 0, 8};
  case BarTouch::alone: return {8, 8, 8, 8};
  }
  return {};
}

QSize BarSegment::sizeHint() const {
  qreal width = segmentHeight;
  if (!m_iconOnly) {
    qreal content = QFontMetricsF(labelFont()).horizontalAdvance(text());
    if (m_menu)
      content += chevronGap + MenuChevron::side;
    // A label 40.3 wide without a menu gives 41 + 2 × 10 = 61. Rounding up keeps the text from
    // being cut, and the minimum keeps a very short label from being narrower than it is high.
    width = std::max(segmentHeight, std::ceil(content) + 2 * sidePadding);
  }
  const QMargins pad = touchPadding();
  return {int(width) + pad.left() + pad.right(), int(segmentHeight) + pad.top() + pad.bottom()};
}

QRectF BarSegment::segmentRect() const { return QRectF(rect().marginsRemoved(touchPadding())); }

bool BarSegment::hitButton(const QPoint &pos) const {
  // With extra touch room the whole widget takes the click, padding included; without it only the
  // rounded shape does, tested at the pixel's centre.
  if (Environment::barTouch(this) != BarTouch::none)
    return rect().contains(pos);
  return Theme::segmentShape(segmentRect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

bool BarSegment::event(QEvent *event) {
  // A new parent or a changed environment can bring another touch mode, and with it another
  // padding in the size hint.
  if (event->type() == QEvent::ParentChange || event->type() == Environment::changedEvent())
    updateGeometry();
  return QAbstractButton::event(event);
}

void BarSegment::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Disabled is tested first, so it sets the opacity even for a button that is held down.
  painter.setOpacity(!isEnabled() ? 0.45 : isDown() ? 0.8 : 1.0);
  const QRectF segment = segmentRect();
  const QPainterPath shape = Theme::segmentShape(segment);

  if (m_selected) {
    const qreal ratio = devicePixelRatioF();
    Shadow::cast(painter, shape, QColor::fromRgbF(0, 0, 0, 0.22f), 2 * ratio, {0, 1 * ratio});
    painter.fillPath(shape, Theme::segmentThumb().resolve(this));
    painter.fillPath(shape, Theme::segmentThumbTint().resolve(this));
    painter.setPen(QPen(Theme::segmentThumbEdge().resolve(this), 0.75));
    painter.setBrush(Qt::NoBrush);
    // Half of the 0.75 pen on each side, so that the edge line stays inside the shape.
    painter.drawPath(Theme::segmentShape(segment.adjusted(0.375, 0.375, -0.375, -0.375)));
  } else if (isDown() || m_hover->value() > 0) {
    QColor fill = m_active ? Theme::accent(this, 0.14) : Theme::chipHover().resolve(this);
    // While hovering, the fill fades with the animation: an alpha of 0.2 at a hover value of 0.5
    // paints at 0.1. A pressed button shows it in full at once.
    if (!isDown())
      fill.setAlphaF(float(fill.alphaF() * m_hover->value()));
    painter.fillPath(shape, fill);
  }

  const QColor ink = Theme::label(this);
  if (m_iconOnly) {
    const qreal glyph = QFontMetricsF(labelFont()).height();
    Symbols::paint(painter, m_symbol, QRectF(segment.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                   ink);
  } else {
    painter.setFont(labelFont());
    painter.setPen(ink);
    QRectF textBox = segment.adjusted(sidePadding, 0, -sidePadding, 0);
    if (m_menu) {
      const QRectF chevron(textBox.right() - MenuChevron::side, segment.center().y() - MenuChevron::side / 2,
                           MenuChevron::side, MenuChevron::side);
      MenuChevron::paint(painter, chevron, this);
      // Leaves the same gap and chevron width that sizeHint() added, so the label keeps the room
      // measured for it.
      textBox.setRight(chevron.left() - chevronGap);
    }
    // The extra point absorbs rounding, so a label that just fits is not shortened.
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, textBox.width() + 1));
  }

  // One point outside the segment where the button has room for it, else
  // just inside its edge: a ring cut by the button's edge shows only its
  // corners.
  if (hasFocus()) {
    const qreal half = FocusRing::width / 2;
    const QRectF ring = segment.adjusted(-1, -1, 1, 1).intersected(QRectF(rect()).adjusted(half, half, -half, -half));
    FocusRing::paint(painter, Theme::segmentShape(ring), this);
  }
}

void BarSegment::enterEvent(QEnterEvent *event) {
  m_hover->setHovering(true);
  QAbstractButton::enterEvent(event);
}

void BarSegment::leaveEvent(QEvent *event) {
  m_hover->setHovering(false);
  QAbstractButton::leaveEvent(event);
}

} // namespace vantorell
