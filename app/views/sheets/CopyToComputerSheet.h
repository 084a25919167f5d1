#pragma once
// The sheet that confirms a copy of phone items to this computer: the
// folder, whether the items go into a new folder named after the phone, what
// happens to names already taken, and what happens after copying. It shows
// its CopySheetModel, which holds those fields and whose start() its Copy
// button calls.

#include "model/transfer/CopySheetModel.h"
#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QUrl>

#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace vantorell {

class PathText;
class SheetStatus;

class CopyToComputerSheet : public SheetDialog {
  Q_OBJECT

public:
  using Fields = CopySheetModel::Fields;

  CopyToComputerSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent = nullptr);

  // What the sheet shows and starts.
  CopySheetModel &sheetModel() const { return *m_model; }
  // New items for the open sheet; the fields stay.
  void take(const BrowserSheet &sheet) override;

  // Lets the user pick the folder.
  QCoro::Task<void> choose();
  // The Copy button.
  void copy();

  // What shows.
  PathText *folderText() const { return m_folderText; }
  QPushButton *chooseButton() const { return m_chooseButton; }
  QRadioButton *intoThisFolder() const { return m_intoThis; }
  QRadioButton *intoNewFolder() const { return m_intoNew; }
  QComboBox *sameNamesBox() const { return m_sameNamesBox; }
  QCheckBox *deleteAfterBox() const { return m_deleteAfterBox; }
  QCheckBox *revealBox() const { return m_revealBox; }
  SheetStatus *status() const { return m_status; }
  QPushButton *copyButton() const { return m_copyButton; }
  QPushButton *cancelButton() const { return m_cancelButton; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void refresh();

  CopySheetModel *m_model;
  PathText *m_folderText;
  QPushButton *m_chooseButton;
  QRadioButton *m_intoThis;
  QRadioButton *m_intoNew;
  QComboBox *m_sameNamesBox;
  QCheckBox *m_deleteAfterBox;
  QCheckBox *m_revealBox;
  SheetStatus *m_status;
  QPushButton *m_copyButton = nullptr;
  QPushButton *m_cancelButton = nullptr;
};

} // namespace vantorell
