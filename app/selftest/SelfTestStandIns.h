#pragma once
// Rules the self-test checks that their owners keep inside stateful code
// (the transfer center's import request, the backup sheet's checklist and
// footer, the backup center's reminder) rather than as functions of their
// inputs. Until each owner offers its rule as such a function, these
// stand-ins state the rule with the same wording and formatters, so the
// checks keep their names and their place in the count; each is to be
// replaced by a call of the owner's function.

#include "model/backup/BackupRecord.h"
#include "model/backup/BackupRules.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantorell::SelfTestStandIns {

// The folder list of the import job's request (TransferCenter::importNew).
QStringList importFolders();

// Folder names never offered for backing up (BackupSheetModel's listing).
bool alwaysLeftOut(const QString &name);

// Where a phone's first backup goes (BackupSheetModel::load): `parent` and
// the safe folder name, with " (" + the serial's last four characters + ")"
// when the folder holds another phone's backup.
QString defaultFolder(const QString &parent, const QString &name, const QString &serial, const QString &key,
                      const std::optional<QString> &existingKey);

// The backup sheet's footer (BackupSheetModel::footer) over given inputs.
struct FooterInputs {
  enum class Scan { counting, finished, failed, idle };
  Scan scan = Scan::idle;
  std::int64_t counted = 0; // while counting
  QString scanMessage;      // when failed
  BackupRules::Destination destination = BackupRules::Destination::fresh();
  bool firstBackup = true;
  bool nothingTicked = false;
  BackupRules::Totals totals;
  std::optional<std::int64_t> free;
  QString volume;
  std::optional<QDateTime> lastBackup;
  QDateTime now;
};
BackupRules::Footer footer(const FooterInputs &inputs);

// The whole days since the record's last completed backup when a reminder
// is due (BackupCenter::reminderFor), else none.
std::optional<std::int64_t> dueReminder(const std::optional<BackupRecord> &record, int every,
                                        const std::optional<QDateTime> &snoozedUntil, bool running,
                                        const QDateTime &now);

} // namespace vantorell::SelfTestStandIns
