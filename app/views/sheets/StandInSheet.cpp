/*
 * Builds a plain dialog from the sheet's kind alone: a title, a symbol and a Cancel button that
 * closes it.
 */
#include "views/sheets/StandInSheet.h"

#include "model/browser/BrowserModel.h"
#include "views/design/SheetStatus.h"

#include <QPushButton>

namespace vantorell {

namespace {

QString standInTitle(BrowserSheet::Kind kind) {
  switch (kind) {
  case BrowserSheet::Kind::importNew: return QStringLiteral("Import");
  case BrowserSheet::Kind::failures: return QStringLiteral("Failures");
  case BrowserSheet::Kind::backup: return QStringLiteral("Back Up");
  default: return QStringLiteral("Vantorell");
  }
}

QString standInSymbol(BrowserSheet::Kind kind) {
  switch (kind) {
  case BrowserSheet::Kind::importNew: return QStringLiteral("square.and.arrow.down");
  case BrowserSheet::Kind::failures: return QStringLiteral("exclamationmark.triangle.fill");
  // Backup has no case of its own here and gets this symbol.
  default: return QStringLiteral("externaldrive");
  }
}

} // namespace

StandInSheet::StandInSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent) {
  Setup setup;
  // The parameter was moved into the base and hides the accessor's name, so the stored value is
  // read through this->.
  setup.title = standInTitle(this->sheet().kind);
  setup.symbol = standInSymbol(this->sheet().kind);
  build(setup, nullptr, new SheetStatus);
  cancelButton_ = addAction(QStringLiteral("Cancel"));
  setCancelAction(cancelButton_);
  // setCancelAction only names the button Escape runs; closing comes from this connection.
  connect(cancelButton_, &QPushButton::clicked, this, &SheetDialog::dismiss);
}

} // namespace vantorell
