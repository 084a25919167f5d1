/*
 * Lays out a placeholder block and paints its symbol. The constructor stacks icon, texts and
 * actions between two equal stretches, which keep the block centred vertically. The icon widget is
 * empty and only reserves space: paintEvent() draws the circle and symbol on the view itself,
 * wherever the layout put that widget.
 */
#include "views/design/EmptyStateView.h"

#include "views/design/ElidedLabel.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

EmptyStateView::EmptyStateView(const QString &title, const QString &message, const QString &symbol,
                               const DynamicColor &tint, QWidget *actions, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_icon(new QWidget(this)),
      m_title(new ElidedLabel(title, 0, this)), m_message(new ElidedLabel(message, 6, this)), m_actions(actions) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(32, 32, 32, 32);
  stack->setSpacing(16);
  stack->addStretch(1);

  // The circle is painted by the view; the icon is decoration only.
  m_icon->setFixedSize(circle, circle);
  stack->addWidget(m_icon, 0, Qt::AlignHCenter);

  auto *texts = new QVBoxLayout;
  texts->setSpacing(6);
  m_title->setFont(Theme::font(TextStyle::title2, QFont::Bold));
  texts->addWidget(m_title, 0, Qt::AlignHCenter);
  m_message->setFont(Theme::font(TextStyle::body));
  m_message->setForegroundRole(QPalette::PlaceholderText);
  Theme::keepSecondary(m_message);
  // This centres the lines inside the label; the alignment given to addWidget() centres the label
  // in the column. Wrapped lines need both.
  m_message->setAlignment(Qt::AlignHCenter);
  // The preferred width caps what the label asks for, the maximum what it can get.
  // ElidedLabel::heightForWidth() also wraps at the maximum, so an offer of 700 is measured at
  // 440.
  m_message->setPreferredWidth(messageWidth);
  m_message->setMaximumWidth(messageWidth);
  texts->addWidget(m_message, 0, Qt::AlignHCenter);
  stack->addLayout(texts);

  if (m_actions) {
    // Reparenting gives the view ownership of the caller's widget.
    m_actions->setParent(this);
    Theme::applyControlSize(m_actions, ControlSize::large);
    stack->addWidget(m_actions, 0, Qt::AlignHCenter);
  }
  stack->addStretch(1);
}

QRect EmptyStateView::iconRect() const { return m_icon->geometry(); }

QRect EmptyStateView::blockRect() const {
  QRect block = m_icon->geometry() | m_title->geometry() | m_message->geometry();
  if (m_actions)
    block |= m_actions->geometry();
  return block;
}

void EmptyStateView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(iconRect());
  QColor wash = m_tint.resolve(this);
  // The ink is copied before the alpha is replaced, so the symbol keeps the tint's own alpha and
  // only the circle is faint.
  const QColor ink = wash;
  wash.setAlphaF(0.12f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wash);
  painter.drawEllipse(area);
  const qreal glyph = 50;
  // The 50-point square shares the circle's centre: in a circle from 0 to 112 it spans 31 to 81.
  Symbols::paint(painter, m_symbol, QRectF(area.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), ink);
}

} // namespace vantorell
