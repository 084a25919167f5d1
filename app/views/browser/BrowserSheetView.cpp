/*
 * Turns one sheet value into its dialog, choosing the class by the sheet's kind and handing over
 * the model, the sheet and the parent window. The copy-to-computer and import dialogs also take
 * starting fields, read at the moment of the call. Only the conflict dialog is wired here: its
 * signals are passed on to the copy that asks the questions, while the other dialogs are returned
 * as built.
 */
#include "views/browser/BrowserSheetView.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/CopyQuestions.h"
#include "model/transfer/CopySheetModel.h"
#include "model/transfer/ImportSheetModel.h"
#include "views/backup/BackupSheet.h"
#include "views/sheets/ConflictDialog.h"
#include "views/sheets/CopyToComputerSheet.h"
#include "views/sheets/CopyToPhoneSheet.h"
#include "views/sheets/FailuresSheet.h"
#include "views/sheets/ImportSheet.h"

#include <QLoggingCategory>

namespace vantorell {

namespace {
Q_LOGGING_CATEGORY(lcSheetRouter, "vantorell.sheets")
}

SheetDialog *BrowserSheetView::make(const BrowserSheet &sheet, BrowserModel *model, QWidget *window) {
  switch (sheet.kind) {
  case BrowserSheet::Kind::copyToComputer:
    return new CopyToComputerSheet(model, sheet, CopySheetModel::startingFields(), window);
  case BrowserSheet::Kind::copyToPhone: return new CopyToPhoneSheet(model, sheet, QString(), {}, window);
  case BrowserSheet::Kind::conflict: {
    auto *dialog = new ConflictDialog(model, sheet, window);
    // The copy whose questions the dialog shows decides on the answers and
    // starts the copy.
    QObject::connect(dialog, &ConflictDialog::answered, dialog, [dialog](SameNames choice) {
      // The copy is looked up at each signal, not kept from the dialog's making, and may be null;
      // the answer then does nothing. Dismissing is handed over as a callback, so the copy decides
      // when the dialog closes.
      if (CopyQuestions *copy = dialog->questions())
        copy->answer(choice, [dialog] { dialog->dismiss(); });
    });
    QObject::connect(dialog, &ConflictDialog::applyToAllToggled, dialog, [dialog](bool on) {
      if (CopyQuestions *copy = dialog->questions())
        copy->setApplyToAll(on);
    });
    QObject::connect(dialog, &ConflictDialog::cancelled, dialog, [dialog] {
      if (CopyQuestions *copy = dialog->questions())
        copy->forgetQuestions();
    });
    return dialog;
  }
  case BrowserSheet::Kind::importNew: return new ImportSheet(model, sheet, ImportSheetModel::startingFields(), window);
  case BrowserSheet::Kind::failures: return new FailuresSheet(model, sheet, window);
  case BrowserSheet::Kind::backup: return new BackupSheet(model, sheet, window);
  }
  // Reached only by a kind that matches no case, so callers must be ready for null.
  qCWarning(lcSheetRouter, "no sheet is known by %s", qUtf8Printable(sheet.id()));
  return nullptr;
}

} // namespace vantorell
