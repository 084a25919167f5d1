#pragma once
// The sheet in which the user picks the phone folder that files and folders
// of this computer go to when they arrived with no folder to go to: the
// phone's storages and their top-level folders, the folder last opened in a
// window first. It names the items the chosen storage cannot hold, shows the
// storage's free space, and hands the copy to the window, which deals with
// names already taken there as "Same names" says.
//
// The items are measured once per set of items, off the main thread; the
// summary and the refusal show once that is done. The folder list is read
// once, from the phone open when the sheet is shown, and the copy goes only
// to that phone: when another phone (or none) is open at the press, the sheet
// closes without copying.

#include "views/sheets/SheetDialog.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantorell {

class ConnectedPhone;
class PhoneCenter;
class SheetStatus;
struct Storage;

class CopyToPhoneSheet : public SheetDialog {
  Q_OBJECT

public:
  // One destination of the picker.
  struct Folder {
    QString key; // "<storage id>:<path>"
    QString label;
    std::uint32_t storage = 0;
    QString path;
    friend bool operator==(const Folder &, const Folder &) = default;
  };
  // What measuring one item found.
  struct Measure {
    bool folder = false;
    qint64 total = 0;
    qint64 largest = 0;
  };

  CopyToPhoneSheet(BrowserModel *model, BrowserSheet sheet, QString choice = {}, std::vector<Folder> folders = {},
                   QWidget *parent = nullptr);

  const QList<QUrl> &urls() const { return sheet().urls; }
  const QString &choice() const { return m_choice; }
  const std::vector<Folder> &folders() const { return m_folders; }
  // New items for the open sheet: they are measured again; the choice stays.
  void take(const BrowserSheet &sheet) override;

  // Reads the destinations from the open phone; once per sheet.
  QCoro::Task<void> load();
  // The Copy button.
  void copy();

  // Whether the items have been measured.
  bool measured() const { return m_measures.has_value(); }
  // "3 items · 12 MB"; none until measured.
  std::optional<QString> summary() const;
  // The names of the items the chosen storage cannot hold.
  QStringList refused() const;
  // The chosen destination's storage on the open phone.
  std::optional<Storage> chosenStorage() const;

  // "a.jpg, b.jpg, c.jpg and 2 more".
  static QString namesLine(const QList<QUrl> &urls);
  // The last component of the item's path.
  static QString lastComponent(const QUrl &url);
  // Measures `urls` on the calling thread.
  static std::vector<Measure> measure(const QList<QUrl> &urls);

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
  PhoneCenter &center() const;
  void refresh();
  void fillPicker();
  QCoro::Task<void> measureItems();

  QString m_choice;
  std::vector<Folder> m_folders;
  std::optional<std::vector<Measure>> m_measures;
  std::uint64_t m_measuring = 0; // numbers the measure runs; only the latest counts
  bool m_loadStarted = false;
  std::weak_ptr<ConnectedPhone> m_listedPhone; // the phone the folder list came from
  QComboBox *m_picker;
  QLabel *m_names;
  SheetStatus *m_status;
  QPushButton *m_copyButton = nullptr;
  QPushButton *m_cancelButton = nullptr;
};

} // namespace vantorell
