/*
 * Keeps the dialog on screen in step with the model's sheet value: a change updates the open
 * dialog, replaces it or takes it down. Closing works from both ends, since a dialog that finishes
 * by itself also clears the value it was opened for. Both closing paths empty the pointer to the
 * shown dialog first, so a nested call finds nothing left to close.
 */
#include "views/sheets/SheetHost.h"

#include "model/browser/BrowserModel.h"
#include "views/sheets/BrowserSheetView.h"
#include "views/sheets/SheetDialog.h"

#include <QWidget>

namespace vantorell {

SheetHost::SheetHost(BrowserModel *model, QWidget *window) : QObject(window), model_(model), window_(window) {
  if (model)
    connect(model, &BrowserModel::sheetChanged, this, &SheetHost::sheetChanged);
  sheetChanged();
}

SheetHost::~SheetHost() {
  if (shown_) {
    disconnect(shown_, nullptr, this, nullptr);
    delete shown_.data();
  }
}

void SheetHost::sheetChanged() {
  if (!model_)
    return;
  const std::optional<BrowserSheet> &sheet = model_->sheet();
  if (!sheet) {
    closeShown();
    return;
  }
  if (shown_ && shown_->sheet().id() == sheet->id()) {
    shown_->take(*sheet);
    return;
  }
  closeShown();
  SheetDialog *dialog = BrowserSheetView::make(*sheet, model_, window_);
  if (!dialog)
    return;
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, dialog] { closed(dialog); });
  shown_ = dialog;
  dialog->open();
  Q_EMIT shownChanged();
}

void SheetHost::closeShown() {
  if (!shown_)
    return;
  SheetDialog *dialog = shown_;
  shown_ = nullptr;
  disconnect(dialog, nullptr, this, nullptr);
  dialog->hide();
  dialog->deleteLater();
  Q_EMIT shownChanged();
}

void SheetHost::closed(SheetDialog *dialog) {
  if (shown_ != dialog)
    return;
  shown_ = nullptr;
  disconnect(dialog, nullptr, this, nullptr);
  dialog->deleteLater();
  // The model may already name another sheet by now; only this dialog's own value is cleared.
  if (model_ && model_->sheet() && model_->sheet()->id() == dialog->sheet().id())
    model_->setSheet(std::nullopt);
  Q_EMIT shownChanged();
}

} // namespace vantorell
