#include "views/backup/ChecklistRow.h"

#include "views/backup/CheckGlyph.h"
#include "views/backup/ChecklistRowStyle.h"
#include "views/browser/BusySpinner.h"
#include "views/design/PaletteFollower.h"
#include "views/design/ElidedLabel.h"
#include "model/text/Formatting.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace vantorell {

namespace {

void checklistRowPassClicks(QWidget *widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ChecklistRow::ChecklistRow(Fields fields, QWidget *parent)
    : QAbstractButton(parent), glyph_(new CheckGlyph(CheckState::off, this)), title_(new ElidedLabel({}, 1, this)),
      detail_(new QLabel(this)), size_(new QLabel(this)), spinner_(new BusySpinner(ControlSize::mini, this)) {
  setFocusPolicy(Qt::StrongFocus);
  setCheckable(true);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(minimumRowHeight);

  title_->setElideMode(Qt::ElideMiddle);
  title_->setFont(Theme::font(TextStyle::body));
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QLabel *label : {detail_, size_}) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(TextStyle::callout));
    label->setForegroundRole(QPalette::PlaceholderText);
    keepColors(label, [this] { return OwnColors{{QPalette::WindowText, Theme::secondaryLabel(this)}}; });
    label->setForegroundRole(QPalette::WindowText);
  }
  size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto *column = new QWidget(this);
  column->setMinimumWidth(sizeColumnWidth);
  auto *stack = new QHBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addStretch(1);
  stack->addWidget(size_, 0, Qt::AlignVCenter);
  stack->addWidget(spinner_, 0, Qt::AlignVCenter);

  auto *row = new QHBoxLayout(this);
  row->setSpacing(8);
  row->addWidget(glyph_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(detail_, 0, Qt::AlignVCenter);
  row->addWidget(column, 0, Qt::AlignVCenter);
  for (QWidget *child : {static_cast<QWidget *>(glyph_), static_cast<QWidget *>(title_),
                         static_cast<QWidget *>(detail_), static_cast<QWidget *>(size_),
                         static_cast<QWidget *>(spinner_), column})
    checklistRowPassClicks(child);

  connect(this, &QAbstractButton::clicked, this, [this] {
    if (fields_.action)
      fields_.action();
  });
  setFields(std::move(fields));
}

void ChecklistRow::setFields(Fields fields) {
  fields_ = std::move(fields);
  refresh();
}

void ChecklistRow::setFocused(bool focused) {
  if (focused_ == focused)
    return;
  focused_ = focused;
  update();
}

QString ChecklistRow::accessibleValue(CheckState state, std::optional<std::int64_t> size) {
  switch (state) {
  case CheckState::on:
    return size ? QStringLiteral("ticked, ") + byteString(*size) : QStringLiteral("ticked");
  case CheckState::mixed: return QStringLiteral("some folders unticked");
  case CheckState::off: return QStringLiteral("not ticked");
  }
  return QString();
}

QString ChecklistRow::accessibleValue() const { return accessibleValue(fields_.state, fields_.size); }

QString ChecklistRow::titleText() const { return title_->text(); }

bool ChecklistRow::titleDimmed() const { return fields_.state == CheckState::off && fields_.indent > 0; }

QString ChecklistRow::detailText() const { return detail_->isHidden() ? QString() : detail_->text(); }

QString ChecklistRow::sizeText() const { return size_->isHidden() ? QString() : size_->text(); }

bool ChecklistRow::showsSpinner() const { return !spinner_->isHidden(); }

void ChecklistRow::refresh() {
  if (auto *row = qobject_cast<QHBoxLayout *>(layout()))
    row->setContentsMargins(fields_.indent + 4, 0, 4, 0);
  glyph_->setState(fields_.state);
  title_->setText(fields_.title);
  title_->setInk(titleDimmed() ? std::optional<DynamicColor>(DynamicColor(QColor(Theme::secondaryLabel(this))))
                               : std::nullopt);
  detail_->setText(fields_.detail.value_or(QString()));
  detail_->setVisible(fields_.detail.has_value());
  spinner_->setVisible(fields_.counting);
  size_->setVisible(!fields_.counting);
  size_->setText(fields_.size ? byteString(*fields_.size) : QStringLiteral("…"));
  setText(fields_.title);
  setChecked(fields_.state == CheckState::on);
  setAccessibleName(fields_.title);
  setAccessibleDescription(accessibleValue());
  update();
}

void ChecklistRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  ChecklistRowStyle style{focused_};
  style.paintBackground(painter, rect(), isDown(), this);
  style.paintRing(painter, rect(), this);
}

void ChecklistRow::focusInEvent(QFocusEvent *event) {
  QAbstractButton::focusInEvent(event);
  Q_EMIT focusTaken(fields_.id);
}

bool ChecklistRow::event(QEvent *event) {
  // A new palette gives the dimmed title its colour again.
  const bool handled = QAbstractButton::event(event);
  if (event->type() == QEvent::PaletteChange)
    refresh();
  return handled;
}

} // namespace vantorell
