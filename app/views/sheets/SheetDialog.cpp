#include "views/sheets/SheetDialog.h"
#include "views/design/PlainText.h"

#include "model/browser/BrowserModel.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PaletteFollower.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

SheetDialog::SheetDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : QDialog(parent), model_(model), sheet_(std::move(sheet)) {
  setWindowModality(Qt::WindowModal);
  setSizeGripEnabled(false);
}

SheetDialog::~SheetDialog() = default;

void SheetDialog::take(const BrowserSheet &sheet) { sheet_ = sheet; }

void SheetDialog::dismiss() { done(QDialog::Accepted); }

void SheetDialog::reject() {
  if (cancelAction_ && cancelAction_->isEnabled() && cancelAction_->isVisible())
    cancelAction_->click();
}

QString SheetDialog::title() const { return title_; }

std::optional<QString> SheetDialog::subtitle() const { return subtitle_; }

DynamicColor SheetDialog::amber() { return Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38)); }

DynamicColor SheetDialog::amberFill() { return DynamicColor(QColor(122, 90, 0)); }

namespace {

// Set on the prominent default button while it is one.
constexpr char kSheetProminentProperty[] = "prominentDefault";

OwnColors sheetProminentColors(const QWidget *button) {
  return {{QPalette::Button, SheetDialog::amberFill().resolve(button)}, {QPalette::ButtonText, QColor(Qt::white)}};
}

} // namespace

QString SheetDialog::buttonText(const QString &text) { return plainActionText(text); }

void SheetDialog::build(const Setup &setup, QWidget *content, QWidget *status) {
  symbol_ = setup.symbol;
  tint_ = amber();
  title_ = setup.title;
  subtitle_ = setup.subtitle;
  actions_ = new QWidget;
  actionsRow_ = new QHBoxLayout(actions_);
  actionsRow_->setContentsMargins(0, 0, 0, 0);
  actionsRow_->setSpacing(8);
  SheetScaffold::Setup scaffoldSetup;
  scaffoldSetup.title = setup.title;
  scaffoldSetup.subtitle = setup.subtitle;
  scaffoldSetup.symbol = setup.symbol;
  scaffoldSetup.tint = tint_;
  scaffoldSetup.width = setup.width;
  scaffoldSetup.maxContentHeight = setup.maxContentHeight;
  status_ = status;
  scaffold_ = new SheetScaffold(scaffoldSetup, content, status, actions_, this);
  header_ = scaffold_->header();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(scaffold_);
}

QPushButton *SheetDialog::addAction(const QString &text) {
  auto *button = new QPushButton(text, actions_);
  button->setAutoDefault(false);
  button->setDefault(false);
  Theme::applyControlSize(button, Theme::footerControls);
  actionsRow_->addWidget(button);
  return button;
}

void SheetDialog::setDefaultAction(QPushButton *button, bool prominent) {
  if (defaultAction_ == button)
    return;
  if (defaultAction_) {
    defaultAction_->setDefault(false);
    defaultAction_->setProperty(kSheetProminentProperty, false);
    setOwnColors(defaultAction_, {});
  }
  defaultAction_ = button;
  if (!button)
    return;
  button->setDefault(true);
  if (!prominent)
    return;
  // The fill follows the palette for as long as the button is the
  // prominent default.
  const bool followed = button->property(kSheetProminentProperty).isValid();
  button->setProperty(kSheetProminentProperty, true);
  if (followed) {
    setOwnColors(button, sheetProminentColors(button));
    return;
  }
  keepColors(button, [button] {
    return button->property(kSheetProminentProperty).toBool() ? sheetProminentColors(button) : OwnColors{};
  });
}

void SheetDialog::fitStatus() {
  if (!status_ || !layout())
    return;
  layout()->activate();
  const int width = status_->width();
  if (width <= 0 || !status_->hasHeightForWidth())
    return;
  const int needed = status_->heightForWidth(width);
  if (needed > 0 && needed != status_->minimumHeight()) {
    status_->setMinimumHeight(needed);
    layout()->activate();
  }
}

void SheetDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  fitStatus();
}

void SheetDialog::setCancelAction(QPushButton *button) { cancelAction_ = button; }

void SheetDialog::setHeader(const QString &title, const std::optional<QString> &subtitle) {
  if (!scaffold_ || (title == title_ && subtitle == subtitle_))
    return;
  title_ = title;
  subtitle_ = subtitle;
  auto *fresh = new SheetHeader(title, subtitle, symbol_, tint_, scaffold_);
  if (QLayout *layout = scaffold_->layout()) {
    QLayoutItem *old = layout->replaceWidget(header_, fresh);
    delete old;
  }
  header_->hide();
  header_->deleteLater();
  header_ = fresh;
  fresh->titleLabel()->setMaxLines(titleLines_);
  fresh->show();
}

void SheetDialog::setTitleLines(int lines) {
  titleLines_ = lines;
  if (header_)
    header_->titleLabel()->setMaxLines(lines);
}

} // namespace vantorell
