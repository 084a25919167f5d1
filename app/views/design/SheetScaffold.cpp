#include "views/design/SheetScaffold.h"

#include "views/design/SheetHeader.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantorell {
namespace {

// The content with 24 points of padding, aligned to the leading edge.
QWidget *padded(QWidget *content, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(0);
  if (content) layout->addWidget(content);
  Theme::applyControlSize(box, Theme::sheetControls);
  return box;
}

// Gives `status` the secondary colour as its window text colour, its only
// colour of its own: every other role keeps following the sheet's palette.
void sheetStatusInk(QWidget *status) {
  const QPalette now = status->palette();
  QPalette own;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    own.setColor(group, QPalette::WindowText, now.color(group, QPalette::PlaceholderText));
  status->setPalette(own);
}

} // namespace

SheetScaffold::SheetScaffold(Setup setup, QWidget *content, QWidget *status, QWidget *actions, QWidget *parent)
    : QWidget(parent), setup_(std::move(setup)),
      header_(new SheetHeader(setup_.title, setup_.subtitle, setup_.symbol, setup_.tint, this)),
      footer_(new QWidget(this)), footerRow_(new QHBoxLayout(footer_)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  const bool centred = setup_.inWindow && !setup_.scrolls;
  if (centred) stack->addStretch(1);
  stack->addWidget(header_);

  if (setup_.scrolls) {
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget *document = padded(content, scroll);
    document->setAutoFillBackground(false);
    scroll->setWidget(document);
    if (setup_.minContentHeight) scroll->setMinimumHeight(qCeil(*setup_.minContentHeight));
    if (!setup_.inWindow) scroll->setMaximumHeight(qFloor(setup_.maxContentHeight));
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentArea_ = scroll;
    stack->addWidget(scroll, 1);
  } else {
    contentArea_ = padded(content, this);
    // The content's own height, never stretched.
    contentArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    stack->addWidget(contentArea_);
  }

  footerRow_->setContentsMargins(24, 14, 24, 14);
  footerRow_->setSpacing(12);
  footerRow_->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (actions) {
    Theme::applyControlSize(actions, Theme::footerControls);
    footerRow_->addWidget(actions, 0, Qt::AlignVCenter);
  }
  setStatus(status);
  stack->addWidget(footer_);
  if (centred) stack->addStretch(1);

  if (setup_.inWindow) {
    setMinimumWidth(std::min(qCeil(setup_.width), leastWindowWidth));
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    setFixedWidth(qCeil(setup_.width));
  }
}

QScrollArea *SheetScaffold::scrollArea() const { return qobject_cast<QScrollArea *>(contentArea_); }

void SheetScaffold::setStatus(QWidget *status) {
  if (status_) status_->deleteLater();
  status_ = status;
  if (!status) return;
  status->setFont(Theme::font(TextStyle::callout));
  status->setForegroundRole(QPalette::PlaceholderText);
  // The labels inside draw their text with the window text colour: in the
  // status that colour is the secondary one, kept when the palette changes.
  sheetStatusInk(status);
  status->installEventFilter(this);
  QSizePolicy policy = status->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  status->setSizePolicy(policy);
  footerRow_->insertWidget(0, status, 1, Qt::AlignVCenter);
}

bool SheetScaffold::eventFilter(QObject *watched, QEvent *event) {
  if (watched == status_ && event->type() == QEvent::PaletteChange) sheetStatusInk(status_);
  return QWidget::eventFilter(watched, event);
}

QSize SheetScaffold::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  hint.setWidth(qCeil(setup_.width));
  return hint;
}

void SheetScaffold::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(contentArea_->geometry(), Theme::sheetBackground().resolve(this));
  const QRect bar = footer_->geometry();
  // The bar's material: the window colour, a little translucent.
  QColor material = palette().color(QPalette::Window);
  material.setAlphaF(0.92f);
  painter.fillRect(bar, material);
  painter.fillRect(QRect(bar.left(), bar.top(), bar.width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
