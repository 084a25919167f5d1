#pragma once
// The router of a browser window's sheets: the dialog for one value of the
// window's `sheet`, with the starting values of its own fields. The
// preferences are read each time a sheet is made, so a sheet already open
// keeps what it started with.

#include "model/browser/BrowserSheet.h"

class QWidget;

namespace vantorell {

class BrowserModel;
class SheetDialog;

class BrowserSheetView {
public:
  BrowserSheetView() = delete;

  // A new, unshown dialog for `sheet` over `model`, a child of `window`;
  // null for a sheet kind it does not know.
  static SheetDialog *make(const BrowserSheet &sheet, BrowserModel *model, QWidget *window);
};

} // namespace vantorell
