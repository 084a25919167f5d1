/*
 * Paints a drop hint over the widget's area: a dashed frame when showsFrame() says so, then a
 * capsule near the bottom with a glyph and a label. setHint and setTint store the state and ask
 * for a repaint, and paintEvent turns it into shapes and colours through the capsule functions.
 * Mouse events pass through the overlay.
 */
#include "views/design/DropOverlay.h"

#include "views/design/IconArt.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {
namespace {

constexpr qreal inset = 6;
constexpr qreal capsuleMargin = 16;
constexpr qreal glyphGap = 5;

} // namespace

DropOverlay::DropOverlay(QWidget *parent) : QWidget(parent), m_tint(defaultTint()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

const DynamicColor &DropOverlay::defaultTint() {
  static const DynamicColor tint(QColor(217, 154, 0), QColor(242, 185, 38));
  return tint;
}

void DropOverlay::setHint(const DropHint &hint) {
  m_hint = hint;
  update();
}

void DropOverlay::setTint(const DynamicColor &tint) {
  m_tint = tint;
  update();
}

QString DropOverlay::capsuleSymbol() const { return m_hint.forbidden ? QStringLiteral("nosign") : m_hint.symbol; }

// A forbidden drop takes precedence and gets a red edge. Otherwise a hint that frames files gets a
// transparent one, which paintEvent skips by its alpha.
QColor DropOverlay::capsuleOutline() const {
  if (m_hint.forbidden) {
    QColor red = Theme::red(this);
    red.setAlphaF(0.5f);
    return red;
  }
  if (m_hint.framesFiles)
    return Qt::transparent;
  QColor tint = m_tint.resolve(this);
  tint.setAlphaF(0.6f);
  return tint;
}

QFont DropOverlay::capsuleFont() const { return Theme::font(TextStyle::callout, QFont::Medium); }

QRectF DropOverlay::capsuleRect() const {
  const QFontMetricsF metrics(capsuleFont());
  const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const qreal glyph = metrics.height();
  // Clamped so a narrow widget gives no negative width: at 200 wide the room is 200 - 12 - 32 =
  // 156, and at 44 or less it is 0, which makes paintEvent leave out the capsule.
  const qreal room = std::max<qreal>(0, area.width() - 2 * capsuleMargin);
  // The 24 is the 12 points on each side that paintEvent takes off again for the content; change
  // both together.
  const qreal width = std::min(room, 24 + glyph + glyphGap + metrics.horizontalAdvance(m_hint.label));
  const qreal height = 12 + metrics.height();
  return {area.center().x() - width / 2, area.bottom() - capsuleMargin - height, width, height};
}

void DropOverlay::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const QColor tint = m_tint.resolve(this);

  if (showsFrame()) {
    QColor faint = tint;
    faint.setAlphaF(0.06f);
    painter.fillPath(IconArt::squircle(area, 12), faint);
    QPen dashed(tint, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // At pen width 2 these make dashes of 7 and gaps of 5, so a new pen width needs new divisors.
    dashed.setDashPattern({7 / 2.0, 5 / 2.0}); // in pen widths
    dashed.setMiterLimit(10);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen width, so the stroke stays within the filled shape.
    painter.drawPath(IconArt::squircle(area.adjusted(1, 1, -1, -1), 11));
  }

  const QRectF capsule = capsuleRect();
  if (capsule.width() <= 0)
    return;
  QPainterPath shape;
  shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
  // A translucent panel in place of a material.
  QColor material = palette().color(QPalette::Window);
  material.setAlphaF(0.9f);
  painter.fillPath(shape, material);
  const QColor outline = capsuleOutline();
  if (outline.alpha() > 0) {
    QPainterPath edge;
    const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    edge.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
  }

  const QFontMetricsF metrics(capsuleFont());
  const qreal glyph = metrics.height();
  const QRectF content = capsule.adjusted(12, 6, -12, -6);
  const QColor ink = Theme::label(this);
  Symbols::paint(painter, capsuleSymbol(), QRectF(content.left(), content.center().y() - glyph / 2, glyph, glyph),
                 m_hint.forbidden ? Theme::red(this) : ink);
  painter.setFont(capsuleFont());
  painter.setPen(ink);
  const QRectF words = content.adjusted(glyph + glyphGap, 0, 0, 0);
  // The capsule is sized to the label's exact advance, so the extra point keeps rounding from
  // shortening a label that just fits.
  painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(m_hint.label, Qt::ElideMiddle, words.width() + 1));
}

} // namespace vantorell
