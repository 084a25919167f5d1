#pragma once
// The sheet that imports the photos and videos new on the open phone into a
// folder of this computer: how many there are and how large, whether the
// phone was ever imported from, the folder, month subfolders, the photo
// library, and what happens after importing. It shows its ImportSheetModel,
// which holds those fields and whose start() its Import button calls.

#include "model/transfer/ImportSheetModel.h"
#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QUrl>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantorell {

class FormSection;
class PathText;
class SheetStatus;

class ImportSheet : public SheetDialog {
  Q_OBJECT

public:
  using Fields = ImportSheetModel::Fields;

  ImportSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent = nullptr);

  // What the sheet shows and starts.
  ImportSheetModel &sheetModel() const { return *m_model; }
  // New items for the open sheet; the fields stay.
  void take(const BrowserSheet &sheet) override;

  // "Nothing New to Import", "Import All 3 Photos and Videos", "Import 12
  // New Photos And Videos".
  static QString importTitle(qint64 count, bool firstTime);
  // "From Pixel · 3.4 MB"; without the size when `total` is below 1.
  static QString sourceLine(const QString &phone, qint64 total, bool someUnknown = false);
  // "Import 1 Item", "Import 12 Items".
  static QString importButtonTitle(qint64 count);
  // "Into subfolders by month (2024/07)" with the month of the newest of
  // `pending`, as the import names its subfolder; without an example when
  // none has a date.
  static QString byMonthTitle(const std::vector<Entry> &pending);

  // Lets the user pick the folder.
  QCoro::Task<void> choose();
  // The Import button.
  void start();

  // What shows.
  QLabel *emptyText() const { return m_emptyText; }
  FormSection *whereSection() const { return m_where; }
  FormSection *afterSection() const { return m_after; }
  PathText *folderText() const { return m_folderText; }
  QPushButton *chooseButton() const { return m_chooseButton; }
  QCheckBox *byMonthBox() const { return m_byMonthBox; }
  QCheckBox *addToPhotosBox() const { return m_addToPhotosBox; }
  QCheckBox *deleteAfterBox() const { return m_deleteAfterBox; }
  QCheckBox *revealBox() const { return m_revealBox; }
  SheetStatus *status() const { return m_status; }
  QPushButton *cancelButton() const { return m_cancelButton; }
  QPushButton *importButton() const { return m_importButton; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void refresh();

  ImportSheetModel *m_model;
  QLabel *m_emptyText;
  FormSection *m_where;
  FormSection *m_after;
  PathText *m_folderText;
  QPushButton *m_chooseButton;
  QCheckBox *m_byMonthBox;
  QCheckBox *m_addToPhotosBox;
  QCheckBox *m_deleteAfterBox;
  QCheckBox *m_revealBox;
  SheetStatus *m_status;
  QPushButton *m_cancelButton = nullptr;
  QPushButton *m_importButton = nullptr;
};

} // namespace vantorell
