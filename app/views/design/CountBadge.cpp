/*
 * Paints a localized number on a tinted capsule sized to fit it. A new value goes through
 * setCount, which renews the accessible name, the layout and the painting together. sizeHint and
 * paintEvent both use shownText and badgeFont, so the measured text is the drawn text.
 */
#include "views/design/CountBadge.h"

#include "model/text/Formatting.h"
#include "views/design/Theme.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

namespace vantorell {
namespace {

QFont badgeFont() { return Theme::font(TextStyle::caption, QFont::DemiBold); }

} // namespace

CountBadge::CountBadge(qint64 count, const DynamicColor &tint, QWidget *parent)
    : QWidget(parent), m_count(count), m_tint(tint) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Called although m_count is already set, because it also gives the accessible name.
  setCount(count);
}

void CountBadge::setCount(qint64 count) {
  m_count = count;
  setAccessibleName(countPhrase(count, QStringLiteral("new item")));
  updateGeometry();
  update();
}

QString CountBadge::shownText() const { return QLocale().toString(m_count); }

QSize CountBadge::sizeHint() const {
  const QFontMetricsF metrics(badgeFont());
  // Rounded up, so a fractional text width doesn't cost the padding a pixel.
  return {int(std::ceil(metrics.horizontalAdvance(shownText()) + 14)), int(std::ceil(metrics.height() + 2))};
}

void CountBadge::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(rect());
  QPainterPath capsule;
  capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
  painter.fillPath(capsule, m_tint.resolve(this));
  painter.setFont(badgeFont());
  painter.setPen(Qt::white);
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

} // namespace vantorell
