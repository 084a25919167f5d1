#pragma once
// One phone's backup in the list of backups on this computer: the phone's
// name, when it was last backed up (or that its drive is not connected), and
// "Show in File Manager", which opens the backup folder. Whether the folder exists
// is read when the row is made and again on every volume mount or unmount,
// so a drive plugged in while the row shows is seen.

#include "model/backuprules/BackupRecord.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vantorell {

class SavedBackupRow : public QWidget {
  Q_OBJECT

public:
  explicit SavedBackupRow(BackupRecord record, QWidget *parent = nullptr);

  // The status line of `record` with `folderExists` at `now`.
  static QString statusLine(const BackupRecord &record, bool folderExists, const QDateTime &now);

  const BackupRecord &record() const { return m_record; }
  QLabel *nameLabel() const { return m_name; }
  QLabel *statusLabel() const { return m_status; }
  QPushButton *showButton() const { return m_show; }

private:
  // Reads again whether the folder exists.
  void refresh();

  BackupRecord m_record;
  QLabel *m_name;
  QLabel *m_status;
  QPushButton *m_show;
};

} // namespace vantorell
