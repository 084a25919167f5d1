#include "views/design/EmptyStateView.h"

#include "views/design/ElidedLabel.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

EmptyStateView::EmptyStateView(const QString &title, const QString &message, const QString &symbol,
                               const DynamicColor &tint, QWidget *actions, QWidget *parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), icon_(new QWidget(this)), title_(new ElidedLabel(title, 0, this)),
      message_(new ElidedLabel(message, 6, this)), actions_(actions) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(32, 32, 32, 32);
  stack->setSpacing(16);
  stack->addStretch(1);

  // The circle is painted by the view; the icon is decoration only.
  icon_->setFixedSize(circle, circle);
  stack->addWidget(icon_, 0, Qt::AlignHCenter);

  auto *texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_->setFont(Theme::font(TextStyle::title2, QFont::Bold));
  texts->addWidget(title_, 0, Qt::AlignHCenter);
  message_->setFont(Theme::font(TextStyle::body));
  message_->setForegroundRole(QPalette::PlaceholderText);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setPreferredWidth(messageWidth);
  message_->setMaximumWidth(messageWidth);
  texts->addWidget(message_, 0, Qt::AlignHCenter);
  stack->addLayout(texts);

  if (actions_) {
    actions_->setParent(this);
    Theme::applyControlSize(actions_, ControlSize::large);
    stack->addWidget(actions_, 0, Qt::AlignHCenter);
  }
  stack->addStretch(1);
}

QRect EmptyStateView::iconRect() const { return icon_->geometry(); }

QRect EmptyStateView::blockRect() const {
  QRect block = icon_->geometry() | title_->geometry() | message_->geometry();
  if (actions_) block |= actions_->geometry();
  return block;
}

void EmptyStateView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(iconRect());
  QColor wash = tint_.resolve(this);
  const QColor ink = wash;
  wash.setAlphaF(0.12f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wash);
  painter.drawEllipse(area);
  const qreal glyph = 50;
  Symbols::paint(painter, symbol_, QRectF(area.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), ink);
}

} // namespace vantorell
