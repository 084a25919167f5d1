#pragma once
// One phone's backup in the list of backups on this computer: the phone's
// name, when it was last backed up (or that its drive is not connected), and
// "Show in File Manager", which opens the backup folder. Whether the folder exists
// is read when the row is made, when it is shown and again on every volume
// mount or unmount, so a drive plugged in while the row shows is seen; while
// it isn't there, the row asks again every few seconds, since a share whose
// server comes back, or a drive that answers again, mounts nothing.

#include "model/backuprules/BackupRecord.h"
#include "task/CancelToken.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QPushButton;

namespace vantorell {

class SavedBackupRow : public QWidget {
  Q_OBJECT

public:
  explicit SavedBackupRow(BackupRecord record, QWidget *parent = nullptr);
  ~SavedBackupRow() override;

  // The status line of `record` at `now`, by whether its folder is there
  // (none: its drive didn't answer in time).
  static QString statusLine(const BackupRecord &record, std::optional<bool> folderThere, const QDateTime &now);

  // How long a row whose folder isn't there waits before asking again.
  static constexpr std::chrono::milliseconds kAskAgain{3000};

  const BackupRecord &record() const { return m_record; }
  QLabel *nameLabel() const { return m_name; }
  QLabel *statusLabel() const { return m_status; }
  QPushButton *showButton() const { return m_show; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  // Reads again whether the folder exists.
  void refresh();
  // Asks again after a while, once, while the row shows.
  void askAgainLater();

  BackupRecord m_record;
  QLabel *m_name;
  QLabel *m_status;
  QPushButton *m_show;
  bool m_askingAgain = false;
  CancelToken m_gone; // cancelled when the row goes: its wait ends
};

} // namespace vantorell
