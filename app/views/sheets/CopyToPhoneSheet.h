#pragma once
// The sheet in which the user picks the phone folder that files and folders
// of this computer go to when they arrived with no folder to go to. It shows
// its CopyToPhoneSheetModel (the destinations, the chosen one, the items'
// measures and what the chosen storage cannot hold) and calls its start()
// from the Copy button.

#include "model/transfer/CopyToPhoneSheetModel.h"
#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QUrl>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantorell {

class SheetStatus;

class CopyToPhoneSheet : public SheetDialog {
  Q_OBJECT

public:
  using Folder = CopyToPhoneSheetModel::Folder;

  CopyToPhoneSheet(BrowserModel *model, BrowserSheet sheet, QString choice = {}, std::vector<Folder> folders = {},
                   QWidget *parent = nullptr);

  // What the sheet shows and starts.
  CopyToPhoneSheetModel &sheetModel() const { return *m_model; }
  // New items for the open sheet: they are measured again; the choice stays.
  void take(const BrowserSheet &sheet) override;

  // The Copy button.
  void copy();

  QComboBox *picker() const { return m_picker; }
  QLabel *namesLabel() const { return m_names; }
  SheetStatus *status() const { return m_status; }
  QPushButton *copyButton() const { return m_copyButton; }
  QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
  // The folder list or the measures arrived.
  void loaded();
  void measuredChanged();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void refresh();
  void fillPicker();

  CopyToPhoneSheetModel *m_model;
  bool m_loadStarted = false;
  QComboBox *m_picker;
  QLabel *m_names;
  SheetStatus *m_status;
  QPushButton *m_copyButton = nullptr;
  QPushButton *m_cancelButton = nullptr;
};

} // namespace vantorell
