/*
 * Paints a fixed-size push button by hand: the background shape, then the symbol and title, then
 * the focus ring. Two flags choose between three looks: enabled and prominent gives the gradient,
 * enabled alone the outline, and disabled neither. The setters store a flag and the focus handlers
 * call the base class, and each then asks for a repaint, where paintEvent() reads the state
 * afresh. sizeFor() and paintEvent() add up the same widths separately, so a change to the sum has
 * to be made in both.
 */
#include "views/design/PrimaryToolbarButton.h"

#include "views/design/FocusRing.h"
#include "views/design/IconArt.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace vantorell {
namespace {

constexpr qreal buttonGap = 5;
constexpr qreal padding = 10;

} // namespace

PrimaryToolbarButton::PrimaryToolbarButton(const QString &title, const QString &symbol, const DynamicColor &fill,
                                           QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_fill(fill) {
  setText(title);
  setFont(Theme::font(TextStyle::body, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Disabled wins over prominent. paintEvent() uses this one colour for the symbol, the title and
// the focus ring of the filled look.
QColor PrimaryToolbarButton::ink() const {
  if (!isEnabled())
    return Theme::tertiaryLabel(this);
  return m_prominent ? QColor(Qt::white) : Theme::label(this);
}

void PrimaryToolbarButton::setProminent(bool prominent) {
  if (m_prominent == prominent)
    return;
  m_prominent = prominent;
  update();
}

void PrimaryToolbarButton::setIconOnly(bool iconOnly) {
  if (m_iconOnly == iconOnly)
    return;
  m_iconOnly = iconOnly;
  // The size policy is fixed, so the layout must be told to ask for sizeHint() again;
  // setProminent() only repaints because the size does not depend on it.
  updateGeometry();
  update();
}

QSize PrimaryToolbarButton::sizeFor(bool iconOnly) const {
  const QFontMetricsF metrics(font());
  // The symbol takes a square as high as the font. With a font 16 high and a title 60 wide this is
  // 16 + 5 + 60 = 81, so the button is 101 wide; the symbol alone makes it 36.
  const qreal content = iconOnly ? metrics.height() : metrics.height() + buttonGap + metrics.horizontalAdvance(text());
  return {int(std::ceil(2 * padding + content)), 28};
}

QSize PrimaryToolbarButton::sizeHint() const { return sizeFor(m_iconOnly); }

void PrimaryToolbarButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown())
    painter.setOpacity(0.85);
  const QRectF area(rect());
  if (isEnabled() && !m_prominent) {
    // Plain: a hairline outline, no fill.
    painter.setPen(QPen(Theme::tertiaryLabel(this), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit in, so that the 1-wide line lies wholly within the widget.
    painter.drawPath(IconArt::squircle(area.adjusted(0.5, 0.5, -0.5, -0.5), 6.5));
  } else if (isEnabled()) {
    const QColor fill = m_fill.resolve(this);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, fill.lighter(112));
    gradient.setColorAt(1, fill);
    painter.fillPath(IconArt::squircle(area, 7), gradient);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(IconArt::squircle(area.adjusted(0.25, 0.25, -0.25, -0.25), 6.75));
  }
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  const qreal content = m_iconOnly ? glyph : glyph + buttonGap + metrics.horizontalAdvance(text());
  // At the hinted width of 101 this is (101 - 81) / 2 = 10. In a narrower button the left padding
  // holds and the title is elided instead.
  const qreal left = std::max(m_iconOnly ? 0.0 : padding, (area.width() - content) / 2);
  const QColor color = ink();
  Symbols::paint(painter, m_symbol, QRectF(left, (area.height() - glyph) / 2, glyph, glyph), color);
  if (!m_iconOnly) {
    painter.setPen(color);
    const qreal textLeft = left + glyph + buttonGap;
    painter.drawText(QRectF(textLeft, 0, area.width() - textLeft - padding, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, area.width() - textLeft - padding));
  }
  if (hasFocus()) {
    // The accent ring is lost in the fill: a ring of the ink just inside it.
    painter.setOpacity(1);
    if (isEnabled() && m_prominent) {
      painter.setPen(QPen(color, FocusRing::width));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(IconArt::squircle(area.adjusted(2.5, 2.5, -2.5, -2.5), 5));
    } else {
      FocusRing::paint(painter, IconArt::squircle(area.adjusted(1, 1, -1, -1), 6.5), this);
    }
  }
}

void PrimaryToolbarButton::focusInEvent(QFocusEvent *event) {
  QAbstractButton::focusInEvent(event);
  update();
}

void PrimaryToolbarButton::focusOutEvent(QFocusEvent *event) {
  QAbstractButton::focusOutEvent(event);
  update();
}

} // namespace vantorell
