#pragma once
// The sheet that confirms a copy of phone items to this computer: the
// folder, whether the items go into a new folder named after the phone, what
// happens to names already taken, and what happens after copying. Its Copy
// button remembers the choice for the phone, makes the target folder, closes
// the sheet, and hands the copy to the transfer center, or first to the
// same-name scan when the user asked to be asked.
//
// The new folder is named after the phone with "/" kept as nesting, but
// every "." or ".." part and every NUL turned into "_", so no phone name can
// put the copy outside the chosen folder.

#include "model/SameNames.h"
#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace vantorell {

class ConnectedPhone;
class PathText;
class PhoneCenter;
class SheetStatus;

class CopyToMacSheet : public SheetDialog {
  Q_OBJECT

public:
  // The sheet's own state; never saved as such.
  struct Fields {
    QUrl folder;
    bool newFolder = true;
    SameNames sameNames = SameNames::ask;
    bool deleteAfter = false;
    bool reveal = true;
    bool loaded = false; // the phone's remembered choice has been applied
    friend bool operator==(const Fields &, const Fields &) = default;
  };

  CopyToMacSheet(BrowserModel *model, BrowserSheet sheet, Fields start, QWidget *parent = nullptr);

  const Fields &fields() const { return m_fields; }
  const std::vector<Entry> &entries() const { return sheet().entries; }
  void take(const BrowserSheet &sheet) override;

  // The phone's name, "the phone" when none is open.
  QString phoneName() const;
  // Where the copies go: the folder, or the folder's subfolder named after
  // the phone.
  QUrl target() const;
  // "3 files", "1 folder", "2 items".
  QString itemsLabel() const;
  // The sum of the sizes the phone told; unknownSizes() counts the others.
  qint64 totalSize() const;
  qint64 unknownSizes() const;
  // The free bytes where the folder lies, when known.
  std::optional<qint64> freeSpace() const;
  bool tooLittleRoom() const;

  // `folder` with `phoneName` appended as one or more folders: "/" nests, "."
  // and ".." parts and NUL become "_".
  static QString newFolderPath(const QString &folder, const QString &phoneName);
  // The key the phone's choice is remembered under: its serial, else its
  // device-list id.
  static QString phoneKey(const ConnectedPhone &phone);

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
  void applyRemembered();
  void refresh();
  PhoneCenter &center() const;

  Fields m_fields;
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
