#include "views/design/SheetHeader.h"

#include "views/design/ElidedLabel.h"
#include "views/design/IconBadge.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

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
    Theme::keepSecondary(m_subtitle);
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
  top.setAlphaF(0.16f);
  bottom.setAlphaF(0.03f);
  QLinearGradient wash(area.topLeft(), area.bottomRight());
  wash.setColorAt(0, top);
  wash.setColorAt(1, bottom);
  painter.fillRect(area, wash);
  painter.fillRect(QRectF(0, area.height() - 1, area.width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
