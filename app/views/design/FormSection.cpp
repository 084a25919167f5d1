/*
 * Stacks an optional title row above one body widget and paints the raised panel behind both. The
 * title row is made only in the constructor, so that is where it is settled whether an accessory
 * can show, while body and accessory can be exchanged later. The vertical size policy is read from
 * Environment at construction and again when the parent or the environment changes.
 */
#include "views/design/FormSection.h"

#include "views/design/Environment.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

FormSection::FormSection(std::optional<QString> title, std::optional<QString> symbol, std::optional<DynamicColor> tint,
                         QWidget *parent)
    : QWidget(parent), m_stack(new QVBoxLayout(this)) {
  m_stack->setContentsMargins(16, 16, 16, 16);
  m_stack->setSpacing(16);
  m_stack->setAlignment(Qt::AlignTop);
  if (title) {
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(8);
    if (symbol) {
      const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body, QFont::DemiBold)).height();
      m_symbol = new SymbolView(*symbol, glyph, std::move(tint), this);
      // A fixed width makes the title start at the same x whatever the symbol's own shape.
      m_symbol->setFixedWidth(20);
      m_titleRow->addWidget(m_symbol, 0, Qt::AlignVCenter);
    }
    m_title = plainLabel(*title, TextStyle::headline, this);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    m_titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    m_titleRow->addStretch(1);
    m_stack->addLayout(m_titleRow);
  }
  applyFills();
}

void FormSection::setContent(QWidget *content) {
  // Deferred deletion lets the old body finish a signal handler that led to this call.
  if (m_content)
    m_content->deleteLater();
  m_content = content;
  if (content)
    m_stack->addWidget(content);
}

void FormSection::setAccessory(QWidget *accessory) {
  if (m_accessory)
    m_accessory->deleteLater();
  m_accessory = accessory;
  if (!accessory)
    return;
  if (m_titleRow) {
    // This lands after the stretch added in the constructor, which pushes the accessory to the
    // row's far end.
    m_titleRow->addWidget(accessory, 0, Qt::AlignVCenter);
  } else {
    // The accessory lives only in the title row.
    accessory->setParent(this);
    // No layout places the widget here, so left visible it would lie over the stack.
    accessory->hide();
  }
}

void FormSection::applyFills() {
  const bool fills = Environment::sectionFills(this);
  // Maximum makes the size hint the upper limit, so spare height in the parent's layout goes
  // elsewhere.
  setSizePolicy(QSizePolicy::Expanding, fills ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

bool FormSection::event(QEvent *event) {
  if (event->type() == QEvent::ParentChange || event->type() == Environment::changedEvent())
    applyFills();
  return QWidget::event(event);
}

void FormSection::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  raisedSurface(painter, QRectF(rect()), 12, this);
}

} // namespace vantorell
