#pragma once
// The backups recorded on this computer, as the backup sheet lists them when
// no phone is connected: one SavedBackupRow per record, the latest last run
// first and records without a run last, a divider between rows.

#include "model/backuprules/BackupRecord.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <vector>

namespace vantorell {

class SavedBackupRow;

class SavedBackups : public QWidget {
  Q_OBJECT

public:
  explicit SavedBackups(const std::vector<BackupRecord> &records, QWidget *parent = nullptr);

  // The records by the finishing date of their last run, latest first;
  // records with equal dates (those without a run) keep their order.
  static std::vector<BackupRecord> ordered(const QHash<QString, BackupRecord> &records);
  static std::vector<BackupRecord> ordered(std::vector<BackupRecord> records);

  const QList<SavedBackupRow *> &rows() const { return m_rows; }

private:
  QList<SavedBackupRow *> m_rows;
};

} // namespace vantorell
