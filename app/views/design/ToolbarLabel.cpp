/*
 * Draws a tinted glyph with an optional title beside it, in the body text style. The icon-only
 * flag drives both sizeFor and paintEvent, which must agree on the glyph's side and the gap or the
 * title is cut short. The enabled flag is the label's own and changes only the ink.
 */
#include "views/design/ToolbarLabel.h"

#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>

#include <cmath>

namespace vantorell {
namespace {

constexpr qreal labelGap = 5;

} // namespace

ToolbarLabel::ToolbarLabel(const QString &title, const QString &symbol, bool enabled, QWidget *parent)
    : QWidget(parent), m_title(title), m_symbol(symbol), m_enabled(enabled) {
  setFont(Theme::font(TextStyle::body));
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarLabel::setLabelEnabled(bool enabled) {
  m_enabled = enabled;
  update();
}

QColor ToolbarLabel::ink() const { return m_enabled ? Theme::label(this) : Theme::tertiaryLabel(this); }

void ToolbarLabel::setIconOnly(bool iconOnly) {
  if (m_iconOnly == iconOnly)
    return;
  m_iconOnly = iconOnly;
  // The size policy is fixed, so the layout must ask sizeHint again or the old width would stay.
  updateGeometry();
  update();
}

QSize ToolbarLabel::sizeFor(bool iconOnly) const {
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  const qreal width = iconOnly ? glyph : glyph + labelGap + metrics.horizontalAdvance(m_title);
  // Rounded up so that fractions aren't clipped: a line height of 16.2 and a title 40.5 wide give
  // 61.7 by 16.2, hence 62 by 17.
  return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
}

QSize ToolbarLabel::sizeHint() const { return sizeFor(m_iconOnly); }

void ToolbarLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  const QColor color = ink();
  if (m_iconOnly) {
    Symbols::paint(painter, m_symbol, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), color);
    return;
  }
  Symbols::paint(painter, m_symbol, QRectF(0, (height() - glyph) / 2, glyph, glyph), color);
  painter.setPen(color);
  painter.drawText(QRectF(glyph + labelGap, 0, width() - glyph - labelGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(m_title, Qt::ElideRight, width() - glyph - labelGap));
}

} // namespace vantorell
