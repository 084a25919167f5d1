#include "views/browser/ReadErrorBar.h"

#include "model/browser/BrowserModel.h"
#include "views/browser/BrowserColors.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace vantorell {

ReadErrorBar::ReadErrorBar(BrowserModel *model, QWidget *parent)
    : QWidget(parent), model_(model), text_(new ElidedLabel(QString(), 2, this)),
      retry_(new QPushButton(QStringLiteral("Retry"), this)),
      close_(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), 24, this)) {
  auto *row = new QHBoxLayout(this);
  // The close button reaches 10 points past the trailing padding, so that its
  // hit area neither widens the bar's margin nor makes the bar taller.
  row->setContentsMargins(12, 6, 2, 6);
  row->setSpacing(8);
  auto *glyph = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, BrowserColors::orange(), this);
  glyph->setFixedSize(18, 18);
  row->addWidget(glyph, 0, Qt::AlignVCenter);
  text_->setFont(Theme::font(TextStyle::callout));
  text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  row->addWidget(retry_, 0, Qt::AlignVCenter);
  close_->setFixedSize(40, 24);
  row->addWidget(close_, 0, Qt::AlignVCenter);

  connect(retry_, &QPushButton::clicked, this, [this] {
    if (model_)
      model_->reload();
  });
  connect(close_, &IconButton::clicked, this, &ReadErrorBar::closeClicked);
  if (model_)
    connect(model_, &BrowserModel::readErrorChanged, this, [this] {
      dismissed_ = false;
      refresh();
    });
  refresh();
}

void ReadErrorBar::setCloseAction(std::function<void()> close) { closeAction_ = std::move(close); }

QString ReadErrorBar::text() const { return text_->text(); }

void ReadErrorBar::refresh() {
  const std::optional<QString> error = model_ ? model_->readError() : std::nullopt;
  text_->setText(error.value_or(QString()));
  setVisible(error.has_value() && !dismissed_);
  QWidget::update();
}

void ReadErrorBar::closeClicked() {
  if (closeAction_) {
    closeAction_();
    return;
  }
  dismissed_ = true;
  refresh();
}

void ReadErrorBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QColor wash = BrowserColors::orange().resolve(this);
  wash.setAlphaF(0.10f);
  painter.fillRect(rect(), wash);
  painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
