#include "views/design/SheetHeader.h"

#include "views/design/ElidedLabel.h"
#include "views/design/IconBadge.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The band's wash: the tint at this opacity at its strongest corner, fading
// to a trace at the other.
constexpr float kWashTop = 0.16f;
constexpr float kWashBottom = 0.03f;

QColor mixed(const QColor &top, const QColor &below, float weight) {
  const auto mix = [weight](float a, float b) { return a * weight + b * (1 - weight); };
  return QColor::fromRgbF(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()),
                          mix(top.blueF(), below.blueF()));
}

} // namespace

QColor SheetHeader::bandInk(const QPalette &palette, const DynamicColor &tint) {
  // The secondary grey, made stronger until it keeps 4.5:1 on the band's
  // strongest tint as well as on the plain grounds.
  const bool dark = Theme::isDark(palette);
  const QColor ground = mixed(tint.resolve(palette, dark), Theme::sheetBackground().resolve(palette, dark), kWashTop);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const QColor secondary = Theme::secondaryLabel(palette);
  QColor ink = secondary;
  for (float weight = 0.05f; weight <= 1.0f && Theme::contrast(ink, ground) < 4.5; weight += 0.05f)
    ink = mixed(text, secondary, weight);
  return ink;
}

SheetHeader::SheetHeader(const QString &title, const std::optional<QString> &subtitle, const QString &symbol,
                         const DynamicColor &tint, QWidget *parent)
    : QWidget(parent), m_tint(tint), m_badge(new IconBadge(symbol, tint, 36, this)),
      m_title(new ElidedLabel(title, 1, this)) {
  // The badge's widget is larger than the badge by its shadow's margin; the
  // margins and spacing give that back, so the badge itself sits 24 points
  // in, 12 points before the texts and 14 points from the top and bottom.
  const int m = m_badge->shadowMargin();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(24 - m, 14 - m, 24, 14 - m);
  row->setSpacing(12 - m);
  row->addWidget(m_badge, 0, Qt::AlignVCenter);

  auto *texts = new QVBoxLayout;
  texts->setContentsMargins(0, m, 0, m);
  texts->setSpacing(2);
  m_title->setFont(Theme::font(TextStyle::title3, QFont::Bold));
  texts->addWidget(m_title);
  if (subtitle && !subtitle->isEmpty()) {
    m_subtitle = new ElidedLabel(*subtitle, 2, this);
    m_subtitle->setFont(Theme::font(TextStyle::callout));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    keepColors(m_subtitle, [label = m_subtitle, tint = m_tint] {
      return OwnColors{{QPalette::PlaceholderText, bandInk(label->palette(), tint)}};
    });
    texts->addWidget(m_subtitle);
  }
  row->addLayout(texts, 1);

  setPlainAccessibleName(this, subtitle && !subtitle->isEmpty() ? title + QStringLiteral(", ") + *subtitle : title);
  setAccessibleDescription(QStringLiteral("heading"));
}

int SheetHeader::textWidth(int width) { return width - 24 - 36 - 12 - 24; }

void SheetHeader::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF area(rect());
  QColor top = m_tint.resolve(this);
  QColor bottom = top;
  top.setAlphaF(kWashTop);
  bottom.setAlphaF(kWashBottom);
  QLinearGradient wash(area.topLeft(), area.bottomRight());
  wash.setColorAt(0, top);
  wash.setColorAt(1, bottom);
  painter.fillRect(area, wash);
  painter.fillRect(QRectF(0, area.height() - 1, area.width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
