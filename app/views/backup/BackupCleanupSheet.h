#pragma once
// The clean-up sheet over the backup sheet: backed-up files that are no
// longer on the phone, folder by folder, moved to the Trash on request.
//
// The sheet keeps the list of files together with the backup folder it was
// taken for. Whenever the model's scan, phone or folder changes, the ticks
// and open folders are emptied and list and folder are taken afresh from a
// finished scan (none while the scan is not finished), so files of one
// backup are never looked for in another backup's folder.
//
// While BackupCleanupAutomation::polled is on (a script drives the
// application), a 100 ms poll carries out the script's requests there.

#include "model/backup/BackupScan.h"
#include "model/backup/BackupCleanup.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vantorell {

class BackupCleanupRow;
class BackupSheetModel;
class IconButton;
class SheetScaffold;
class SheetStatus;

class BackupCleanupSheet : public QDialog {
  Q_OBJECT
public:
  static constexpr int kListedFiles = 200;
  static constexpr int kPollMilliseconds = 100;

  BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent);
  ~BackupCleanupSheet() override;

  // ---- the sheet's own state ----
  const QSet<QString> &ticked() const { return m_ticked; }
  const QSet<QString> &open() const { return m_open; }
  // The missing files grouped by folder key, and the backup folder they lie
  // in, taken together.
  const BackupCleanup::Groups &files() const { return m_files; }
  const QString &filesFolder() const { return m_filesFolder; }
  const std::optional<QString> &focusKey() const { return m_focus; }

  // ---- what shows ----
  std::vector<BackupScan::Missing> missingFolders() const;
  std::vector<BackupScan::Missing> chosen() const;
  QString title() const;
  QString subtitle() const;
  QString status() const;
  QString moveTitle() const;
  QList<BackupCleanupRow *> rows() const;
  BackupCleanupRow *row(const QString &key) const;
  IconButton *disclosure(const QString &key) const;
  // The names of the file rows listed under an open folder, and its closing
  // line ("And 1 more."), empty when there is none.
  QStringList fileNames(const QString &key) const;
  QString moreLine(const QString &key) const;
  QPushButton *showButton() const { return m_show; }
  QPushButton *cancelButton() const { return m_cancel; }
  QPushButton *moveButton() const { return m_move; }
  SheetScaffold *scaffold() const { return m_scaffold; }
  // The automation poll runs.
  bool polling() const;

  // ---- actions ----
  void toggle(const QString &key);
  void toggleOpen(const QString &key);
  // Moves the files of `folders` to the Trash; with a summary, posts it,
  // closes and lets the model count again.
  void trash(const std::vector<BackupScan::Missing> &folders);
  // Opens the folder of the first chosen file, else the backup folder.
  void showInFileManager();
  // One pass of the automation poll.
  void automationPass();

  // The folder key of a missing folder.
  static QString key(const BackupScan::Missing &folder);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void retake();
  void rebuild();
  void refreshTexts();
  void setFocusKey(const std::optional<QString> &key);

  QPointer<BackupSheetModel> m_sheet;
  QSet<QString> m_ticked;
  QSet<QString> m_open;
  BackupCleanup::Groups m_files;
  QString m_filesFolder;
  std::vector<BackupScan::Missing> m_folders; // of the scan the files came from
  std::int64_t m_missing = 0;
  std::int64_t m_missingBytes = 0;
  std::optional<QString> m_focus;

  SheetScaffold *m_scaffold = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_listLayout = nullptr;
  SheetStatus *m_status = nullptr;
  QPushButton *m_show = nullptr;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_move = nullptr;
  QTimer *m_poll = nullptr;
};

} // namespace vantorell
