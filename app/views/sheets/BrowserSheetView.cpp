/*
 * Turns a sheet request into a newly made dialog picked by the request's kind, handing each one
 * the same model, request and window.
 */
#include "views/sheets/BrowserSheetView.h"

#include "model/Prefs.h"
#include "views/backup/BackupSheet.h"
#include "views/sheets/ConflictDialog.h"
#include "views/sheets/CopyToMacSheet.h"
#include "views/sheets/CopyToPhoneSheet.h"
#include "views/sheets/StandInSheet.h"

#include <QLoggingCategory>

namespace vantorell {

namespace {
Q_LOGGING_CATEGORY(lcSheetRouter, "vantorell.sheets")
}

SheetDialog *BrowserSheetView::make(const BrowserSheet &sheet, BrowserModel *model, QWidget *window) {
  switch (sheet.kind) {
  case BrowserSheet::Kind::copyToMac: {
    CopyToMacSheet::Fields start;
    // Only the folder comes from the preferences; the other fields start from the same fixed
    // values each time the sheet is made.
    start.folder = Prefs::copyFolder();
    start.newFolder = true;
    start.sameNames = SameNames::ask;
    start.deleteAfter = false;
    start.reveal = true;
    start.loaded = false;
    return new CopyToMacSheet(model, sheet, start, window);
  }
  case BrowserSheet::Kind::copyToPhone: return new CopyToPhoneSheet(model, sheet, QString(), {}, window);
  case BrowserSheet::Kind::conflict: return new ConflictDialog(model, sheet, window);
  case BrowserSheet::Kind::importNew:
  case BrowserSheet::Kind::failures:
    qCInfo(lcSheetRouter, "the %s sheet is not built yet; showing its stand-in", qUtf8Printable(sheet.id()));
    return new StandInSheet(model, sheet, window);
  case BrowserSheet::Kind::backup: return new BackupSheet(model, sheet, window);
  }
  // The switch has no default, so a compiler can warn when a new kind lacks a case; a value
  // matching none still gets a dialog here.
  return new StandInSheet(model, sheet, window);
}

} // namespace vantorell
