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
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
  stack_->setContentsMargins(16, 16, 16, 16);
  stack_->setSpacing(16);
  stack_->setAlignment(Qt::AlignTop);
  if (title) {
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(8);
    if (symbol) {
      const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body, QFont::DemiBold)).height();
      symbol_ = new SymbolView(*symbol, glyph, std::move(tint), this);
      symbol_->setFixedWidth(20);
      titleRow_->addWidget(symbol_, 0, Qt::AlignVCenter);
    }
    title_ = plainLabel(*title, TextStyle::headline, this);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    titleRow_->addWidget(title_, 0, Qt::AlignVCenter);
    titleRow_->addStretch(1);
    stack_->addLayout(titleRow_);
  }
  applyFills();
}

void FormSection::setContent(QWidget *content) {
  if (content_) content_->deleteLater();
  content_ = content;
  if (content) stack_->addWidget(content);
}

void FormSection::setAccessory(QWidget *accessory) {
  if (accessory_) accessory_->deleteLater();
  accessory_ = accessory;
  if (!accessory) return;
  if (titleRow_) {
    titleRow_->addWidget(accessory, 0, Qt::AlignVCenter);
  } else {
    // The accessory lives only in the title row.
    accessory->setParent(this);
    accessory->hide();
  }
}

void FormSection::applyFills() {
  const bool fills = Environment::sectionFills(this);
  setSizePolicy(QSizePolicy::Expanding, fills ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

bool FormSection::event(QEvent *event) {
  if (event->type() == QEvent::ParentChange || event->type() == Environment::changedEvent()) applyFills();
  return QWidget::event(event);
}

void FormSection::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  raisedSurface(painter, QRectF(rect()), 12, this);
}

} // namespace vantorell
