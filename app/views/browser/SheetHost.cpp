/*
 * Keeps one window-modal dialog in step with the sheet that the model holds. A change in the model
 * reaches sheetChanged(), which updates, replaces or closes the dialog; a dialog that finishes by
 * itself reaches closed(), which clears the sheet in the model. Both ways empty m_shown before
 * they go on, so a call that comes back meanwhile finds no dialog to close twice.
 */
#include "views/browser/SheetHost.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "views/browser/BrowserSheetView.h"
#include "views/design/KeyboardReturn.h"
#include "views/sheets/SheetDialog.h"

#include <QApplication>

#include <QWidget>

namespace vantorell {

SheetHost::SheetHost(BrowserModel *model, QWidget *window) : QObject(window), m_model(model), m_window(window) {
  if (model)
    connect(&model->sheets(), &WindowSheets::sheetChanged, this, &SheetHost::sheetChanged);
  sheetChanged();
}

SheetHost::~SheetHost() {
  if (m_shown) {
    disconnect(m_shown, nullptr, this, nullptr);
    delete m_shown.data();
  }
}

void SheetHost::sheetChanged() {
  if (!m_model)
    return;
  const std::optional<BrowserSheet> &sheet = m_model->sheets().sheet();
  if (!sheet) {
    if (m_shown) {
      closeShown();
      giveKeyboardBack(m_before ? m_before.data() : m_window ? m_window->focusWidget() : nullptr);
    }
    return;
  }
  // The same id means new content for the open dialog, which takes it in place instead of being
  // closed and built again.
  if (m_shown && m_shown->sheet().id() == sheet->id()) {
    m_shown->take(*sheet);
    return;
  }
  // A sheet that takes another's place keeps the keys' place of the first.
  if (!m_shown)
    m_before = QApplication::focusWidget();
  closeShown();
  SheetDialog *dialog = BrowserSheetView::make(*sheet, m_model, m_window);
  if (!dialog)
    return;
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, dialog] { closed(dialog); });
  m_shown = dialog;
  dialog->open();
  Q_EMIT shownChanged();
}

void SheetHost::closeShown() {
  if (!m_shown)
    return;
  SheetDialog *dialog = m_shown;
  m_shown = nullptr;
  disconnect(dialog, nullptr, this, nullptr);
  dialog->hide();
  dialog->deleteLater();
  Q_EMIT shownChanged();
}

void SheetHost::closed(SheetDialog *dialog) {
  if (m_shown != dialog)
    return;
  m_shown = nullptr;
  disconnect(dialog, nullptr, this, nullptr);
  dialog->deleteLater();
  // The model may hold another sheet by now, so only the finished dialog's own is cleared.
  // Clearing can run sheetChanged() at once and even bring up a new dialog, hence the second look
  // at m_shown before the keyboard is given back.
  if (m_model && m_model->sheets().sheet() && m_model->sheets().sheet()->id() == dialog->sheet().id())
    m_model->sheets().setSheet(std::nullopt);
  if (!m_shown)
    giveKeyboardBack(m_before ? m_before.data() : m_window ? m_window->focusWidget() : nullptr);
  Q_EMIT shownChanged();
}

} // namespace vantorell
