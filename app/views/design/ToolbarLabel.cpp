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
    : QWidget(parent), title_(title), symbol_(symbol), enabled_(enabled) {
  setFont(Theme::font(TextStyle::body));
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarLabel::setLabelEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

QColor ToolbarLabel::ink() const { return enabled_ ? Theme::label(this) : Theme::tertiaryLabel(this); }

QSize ToolbarLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  return {int(std::ceil(glyph + labelGap + metrics.horizontalAdvance(title_))), int(std::ceil(metrics.height()))};
}

void ToolbarLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QFontMetricsF metrics(font());
  const qreal glyph = metrics.height();
  const QColor color = ink();
  Symbols::paint(painter, symbol_, QRectF(0, (height() - glyph) / 2, glyph, glyph), color);
  painter.setPen(color);
  painter.drawText(QRectF(glyph + labelGap, 0, width() - glyph - labelGap, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(title_, Qt::ElideRight, width() - glyph - labelGap));
}

} // namespace vantorell
