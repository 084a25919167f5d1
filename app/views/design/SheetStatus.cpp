#include "views/design/SheetStatus.h"

#include "views/design/ElidedLabel.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QHBoxLayout>

namespace vantorell {
SheetStatus::SheetStatus(std::optional<QString> error, std::optional<QString> note, QWidget *parent)
    : QWidget(parent), symbol_(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::systemRed(), this)),
      text_(new ElidedLabel(QString(), 2, this)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(symbol_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  set(std::move(error), std::move(note));
}

void SheetStatus::set(std::optional<QString> error, std::optional<QString> note) {
  error_ = std::move(error);
  note_ = std::move(note);
  refresh();
}

QString SheetStatus::shownText() const {
  if (error_) return *error_;
  return note_.value_or(QString());
}

void SheetStatus::refresh() {
  symbol_->setVisible(error_.has_value());
  const qreal glyph = QFontMetricsF(font()).height();
  symbol_->setFixedSize(qCeil(glyph), qCeil(glyph));
  text_->setText(shownText());
  text_->setVisible(error_ || note_);
  text_->setForegroundRole(QPalette::PlaceholderText);
  text_->setInk(error_ ? std::optional(Theme::systemRed()) : std::nullopt);
}

void SheetStatus::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange) refresh();
  QWidget::changeEvent(event);
}

} // namespace vantorell
