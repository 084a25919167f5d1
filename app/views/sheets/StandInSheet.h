#pragma once
// The sheet shown for the kinds whose own sheets are not part of this build
// yet (import, failures, backup): the kind's title and "Cancel".

#include "views/sheets/SheetDialog.h"

class QPushButton;

namespace vantorell {

class StandInSheet : public SheetDialog {
  Q_OBJECT

public:
  StandInSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);

  QPushButton *cancelButton() const { return cancelButton_; }

private:
  QPushButton *cancelButton_;
};

} // namespace vantorell
