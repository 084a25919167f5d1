/*
 * Paints a capsule-shaped button from an optional symbol and a label. The setters store a value
 * and ask for a new layout and a repaint; sizeHint() and paintEvent() then read it back with the
 * same font and insets, so the two must change together. The widget is taller than its capsule,
 * which leaves a band to press above and below.
 */
#include "views/transfers/ToastPill.h"

#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/transfers/TransferLook.h"

#include <QPainter>

#include <cmath>

namespace vantorell {

namespace {
constexpr int toastPillSideInset = 10;
constexpr int toastPillTopInset = 5;
constexpr int toastPillGap = 5;
} // namespace

ToastPill::ToastPill(QWidget *parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("toastPill"));
  QFont font = Theme::font(TextStyle::caption, QFont::DemiBold);
  setFont(font);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ToastPill::percentText(std::optional<double> progress) {
  if (!progress)
    return QString(QChar(0x2026));
  return QString::number(TransferLook::wholePercent(*progress)) + QStringLiteral(" %");
}

void ToastPill::setSymbol(const QString &symbol) {
  // The stack sets this again on every refresh, so an equal value must cost no layout or repaint.
  if (m_symbol == symbol)
    return;
  m_symbol = symbol;
  updateGeometry();
  update();
}

void ToastPill::setLabel(const QString &label) {
  if (m_label == label)
    return;
  m_label = label;
  updateGeometry();
  update();
}

QSize ToastPill::sizeHint() const {
  const QFontMetrics metrics(font());
  // The symbol is a square as high as the text; without one its gap goes too. With a text height
  // of 14, the widget is 10 + 14 + 22 = 46 high.
  const int glyph = m_symbol.isEmpty() ? 0 : metrics.height() + toastPillGap;
  return {2 * toastPillSideInset + glyph + metrics.horizontalAdvance(m_label),
          2 * toastPillTopInset + metrics.height() + 2 * kHitExtension};
}

QRectF ToastPill::capsule() const {
  // The half pixel keeps the outline, 1 wide, inside the widget.
  return QRectF(rect()).adjusted(0.5, kHitExtension + 0.5, -0.5, -kHitExtension - 0.5);
}

void ToastPill::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = capsule();
  const qreal radius = shape.height() / 2;
  QColor fill = Theme::raised().resolve(this);
  if (isDown())
    fill = fill.darker(108);
  painter.setPen(QPen(Theme::hairline().resolve(this), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(shape, radius, radius);
  const QFontMetricsF metrics(font());
  qreal x = shape.left() + toastPillSideInset;
  const QColor ink = Theme::label(this);
  if (!m_symbol.isEmpty()) {
    const qreal glyph = metrics.height();
    Symbols::paint(painter, m_symbol, QRectF(x, shape.center().y() - glyph / 2, glyph, glyph), ink);
    x += glyph + toastPillGap;
  }
  painter.setPen(ink);
  painter.drawText(QRectF(x, shape.top(), shape.right() - x, shape.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_label);
}

} // namespace vantorell
