/*
 * Stacks one row per record in the order given; the constructor doesn't sort, so a caller that
 * wants the newest first passes its records through ordered() beforehand.
 */
#include "views/backup/SavedBackups.h"

#include "views/backup/BackupDivider.h"
#include "views/backup/SavedBackupRow.h"

#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

SavedBackups::SavedBackups(const std::vector<BackupRecord> &records, QWidget *parent) : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  for (const BackupRecord &record : records) {
    if (!m_rows.isEmpty()) {
      stack->addWidget(new BackupDivider(this));
    }
    auto *row = new SavedBackupRow(record, this);
    m_rows << row;
    stack->addWidget(row);
  }
}

std::vector<BackupRecord> SavedBackups::ordered(const QHash<QString, BackupRecord> &records) {
  // The map's own order is arbitrary; the store keys make it the same on
  // every draw.
  QStringList keys = records.keys();
  keys.sort();
  std::vector<BackupRecord> list;
  for (const QString &key : keys)
    list.push_back(records.value(key));
  return ordered(std::move(list));
}

std::vector<BackupRecord> SavedBackups::ordered(std::vector<BackupRecord> records) {
  std::stable_sort(records.begin(), records.end(), [](const BackupRecord &a, const BackupRecord &b) {
    // If only one has a run, it comes first. Two without a run give false both ways, so they count
    // as equal, as std::stable_sort requires, and keep their order.
    if (!a.lastRun || !b.lastRun)
      return a.lastRun.has_value() && !b.lastRun.has_value();
    return a.lastRun->finished > b.lastRun->finished;
  });
  return records;
}

} // namespace vantorell
