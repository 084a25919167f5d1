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

QSize ToolbarLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  return {int(std::ceil(glyph + labelGap + metrics.horizontalAdvance(m_title))), int(std::ceil(metrics.height()))};
}

void ToolbarLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  const QColor color = ink();
  Symbols::paint(painter, m_symbol, QRectF(0, (height() - glyph) / 2, glyph, glyph), color);
  painter.setPen(color);
  painter.drawText(QRectF(glyph + labelGap, 0, width() - glyph - labelGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(m_title, Qt::ElideRight, width() - glyph - labelGap));
}

} // namespace vantorell
