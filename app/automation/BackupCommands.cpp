/*
 * Carries out the script's backup words: it works the backup sheet, waits for scans and jobs,
 * edits the stored record and prints the state. The words that can wait in several steps have
 * coroutines of their own; for the others one function does the work at once and returns the pause
 * to follow, or none for a word it does not know. Sheet, phone and jobs are looked up anew for
 * each use and not kept across a pause, because they may change or go while the script sleeps.
 */
#include "automation/AutomationCommands.h"
#include "automation/CleanupRequests.h"
#include "automation/TransferCommands.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupFolder.h"
#include "model/backuprules/BackupRecord.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "model/transfer/TransferCenter.h"
#include "platform/BackupAwake.h"
#include "platform/SystemBackupAwake.h"
#include "task/Clock.h"

#include <QDir>

#include <cmath>

namespace vantorell::automation {

namespace {

// The pauses after the commands, in seconds.
constexpr double kBackupSheetPause = 0.9;
constexpr double kBackupPanelPause = 0.4;
constexpr double kBackupTickPause = 0.3;
constexpr double kBackupFolderPause = 0.5;
constexpr double kBackupStartPause = 0.6;
constexpr double kBackupCleanupPause = 0.9;
constexpr double kBackupTickAllPause = 0.5;
constexpr double kBackupTrashPause = 0.9;
constexpr double kBackupReminderPause = 0.5;
constexpr double kBackupCheckPause = 0.1;
constexpr double kBackupAfterWaitPause = 0.4;
// The waits check at most this often.
constexpr int kBackupScanChecks = 150;
// At 0.1 s between checks this ends a job wait after about 30 seconds, and the scan wait above
// after about 15.
constexpr int kBackupJobChecks = 300;
// "backup-reminder" leaves the record alone for ages beyond this (about
// 317,000 years), so the date stays within what a date can hold.
constexpr double kBackupLongestAgeSeconds = 1e13;

// The backup sheet open over the line's window, if any.
BackupSheetModel *backupCommandSheet(const Line &line) { return BackupCenter::shared().windowSheet(line.model.data()); }

std::shared_ptr<ConnectedPhone> backupCommandPhone(const Line &line) { return linePhoneCenter(line).phone(); }

QString backupCommandBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A text in double quotes, escaped as the items of a printed list are.
QString backupCommandQuoted(const QString &text) {
  // The list of one item is the quoted text between "[" and "]", so cutting one character from
  // each end leaves just the text with its quotes and escapes.
  const QString list = stringList({text});
  return list.mid(1, list.size() - 2);
}

// The folder key of `path` on the phone's first storage: its id, ":" and the
// path with its leading "/", as the checklist keys its rows.
std::optional<QString> backupCommandFolderKey(const Line &line) {
  const std::shared_ptr<ConnectedPhone> phone = backupCommandPhone(line);
  // Without a phone or a storage there is no key, and the tick commands then change nothing but
  // still pause.
  if (!phone || phone->storages.empty())
    return std::nullopt;
  // "DCIM" and "/DCIM" give the same key, because the slash is added only where it is missing.
  const QString path = line.argument.startsWith(QLatin1Char('/')) ? line.argument : QLatin1Char('/') + line.argument;
  return BackupFolder::key(phone->storages.front().id, path);
}

std::vector<std::shared_ptr<TransferJob>> backupCommandJobs() {
  std::vector<std::shared_ptr<TransferJob>> backups;
  // The transfer center holds jobs of other directions too; the backup waits and the printout must
  // see backups alone.
  for (const std::shared_ptr<TransferJob> &job : scriptTransferCenter().jobs())
    if (job->direction() == TransferJob::Direction::backup)
      backups.push_back(job);
  return backups;
}

// Whether "backup-wait" with `argument` has seen what it waits for.
bool backupCommandJobsMet(const QString &argument) {
  const std::vector<std::shared_ptr<TransferJob>> jobs = backupCommandJobs();
  // A job still in its "scanning" phase does not count as running here, so a script goes on only
  // once the job is past it. A running job with no phase set does count.
  if (same(argument, QStringLiteral("running")))
    return std::any_of(jobs.begin(), jobs.end(), [](const std::shared_ptr<TransferJob> &job) {
      return job->snapshot().state == JobSnapshot::State::running &&
             job->snapshot().progress.phase != QStringLiteral("scanning");
    });
  if (same(argument, QStringLiteral("waiting")))
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const std::shared_ptr<TransferJob> &job) { return job->waiting().has_value(); });
  // Any other argument, an empty one included, waits for the end: there must be at least one
  // backup job and none still running. An empty list is not taken as finished, or a wait would end
  // before any job had appeared.
  return !jobs.empty() &&
         std::none_of(jobs.begin(), jobs.end(), [](const std::shared_ptr<TransferJob> &job) { return job->running(); });
}

// Printed in UTC, so the output does not depend on the computer's time zone.
QString backupCommandDate(const QDateTime &date) { return date.toUTC().toString(Qt::ISODate); }

QString backupCommandDestination(const BackupRules::Destination &destination) {
  using Case = BackupRules::Destination::Case;
  switch (destination.kind()) {
  case Case::continues:
    return QStringLiteral("continues(") +
           (destination.lastBackup() ? backupCommandDate(*destination.lastBackup()) : QStringLiteral("none")) +
           QLatin1Char(')');
  case Case::otherPhone:
    return QStringLiteral("otherPhone(") + backupCommandQuoted(destination.text()) + QLatin1Char(')');
  case Case::unwritable:
    return QStringLiteral("unwritable(") + backupCommandQuoted(destination.text()) + QLatin1Char(')');
  case Case::driveMissing:
    return QStringLiteral("driveMissing(") + backupCommandQuoted(destination.text()) + QLatin1Char(')');
  case Case::fresh: return QStringLiteral("fresh");
  case Case::notEmpty: return QStringLiteral("notEmpty");
  case Case::newer: return QStringLiteral("newer");
  case Case::folderGone: return QStringLiteral("folderGone");
  }
  // A kind that none of the cases names is printed as fresh.
  return QStringLiteral("fresh");
}

QString backupCommandScan(const BackupSheetModel::Scan &scan) {
  using Kind = BackupSheetModel::Scan::Kind;
  switch (scan.kind()) {
  case Kind::counting: return QStringLiteral("counting(checked: %1)").arg(scan.checked());
  case Kind::done: return QStringLiteral("done");
  case Kind::failed: return QStringLiteral("failed(") + backupCommandQuoted(scan.text()) + QLatin1Char(')');
  case Kind::idle: return QStringLiteral("idle");
  }
  return QStringLiteral("idle");
}

void backupCommandPrint(const Line &line) {
  const std::shared_ptr<ConnectedPhone> phone = backupCommandPhone(line);
  // The record is looked up by the connected phone's key, so without a phone the line reads "none"
  // even if records are stored.
  const std::optional<BackupRecord> record = phone ? BackupStore::record(storeKey(*phone)) : std::nullopt;
  QString recordText = QStringLiteral("none");
  if (record) {
    // A last run prints as its state, a blank and files over total files, such as 3/10; a record
    // that has no run yet ends in "last=none".
    recordText =
        record->folder + QStringLiteral(" unticked=") + stringList(record->unticked) + QStringLiteral(" last=");
    if (const std::optional<BackupRecord::LastRun> &last = record->lastRun)
      recordText += last->state + QLatin1Char(' ') + QString::number(last->files) + QLatin1Char('/') +
                    QString::number(last->totalFiles);
    else
      recordText += QStringLiteral("none");
  }
  print(QStringLiteral("backup record=") + recordText);

  if (const BackupSheetModel *sheet = backupCommandSheet(line)) {
    QStringList folders;
    for (const BackupFolder &folder : sheet->folders())
      folders << folder.top + QLatin1Char(':') + QString::number(folder.files);
    const BackupSheetModel::Scan &scan = sheet->scan();
    // The report is read only from a finished scan. -1 marks that there is no count yet, which
    // keeps it apart from 0, a finished scan that found nothing missing.
    const qint64 missing = scan.is(BackupSheetModel::Scan::Kind::done) ? scan.report().missing : -1;
    print(QStringLiteral("backup sheet folder=") + sheet->folder() + QStringLiteral(" destination=") +
          backupCommandDestination(sheet->destination()) + QStringLiteral(" scan=") + backupCommandScan(scan) +
          QStringLiteral(" folders=") + stringList(folders) + QStringLiteral(" missing=") + QString::number(missing) +
          QStringLiteral(" cleanup=") + backupCommandBool(sheet->showCleanup()));
    const BackupRules::Footer footer = sheet->footer();
    const QString none = QStringLiteral("-");
    print(QStringLiteral("backup footer status=") + footer.status.value_or(none) + QStringLiteral(" note=") +
          footer.note.value_or(none) + QStringLiteral(" error=") + footer.error.value_or(none) +
          QStringLiteral(" primary=") + footer.primary + QStringLiteral(" enabled=") +
          backupCommandBool(footer.enabled));
  }

  // Read once before the loop, so that the details of all jobs are worked out against the same
  // moment.
  const QDateTime now = Clock::shared().wallNow();
  for (const std::shared_ptr<TransferJob> &job : backupCommandJobs()) {
    const JobSnapshot &snapshot = job->snapshot();
    QString text = QStringLiteral("backup job ") + jobStateWord(snapshot.state);
    if (const std::optional<TransferJob::Waiting> &waiting = job->waiting())
      text += QStringLiteral(" waiting=") +
              (*waiting == TransferJob::Waiting::unplugged ? QStringLiteral("unplugged") : QStringLiteral("locked"));
    // "-" stands for a phase or a detail the job does not have, so every field is present in each
    // printed line.
    text += QStringLiteral(" phase=") + snapshot.progress.phase.value_or(QStringLiteral("-")) +
            QStringLiteral(" files=") + QString::number(snapshot.progress.filesDone) + QLatin1Char('/') +
            QString::number(snapshot.progress.filesTotal) + QStringLiteral(" title=") + TransferJobTexts::title(*job) +
            QStringLiteral(" detail=") + TransferJobTexts::detail(*job, now).value_or(QStringLiteral("-"));
    print(text);
  }

  PhoneCenter &center = linePhoneCenter(line);
  // Worked out here from the phone center's state and the current jobs, not read from a window; no
  // reminder prints as -1.
  const std::optional<BackupCenter::Reminder> reminder =
      BackupCenter::reminderFor(center.state(), center.phone(), scriptTransferCenter().jobs());
  print(QStringLiteral("backup awake=") + backupCommandBool(BackupAwake::shared().isOn()) + QStringLiteral(" system=") +
        backupCommandBool(SystemBackupAwake::systemSees()) + QStringLiteral(" reminder=") +
        QString::number(reminder ? reminder->days : qint64(-1)));
}

// Makes the phone's last backup look `argument` days old.
void backupCommandReminder(const Line &line) {
  const std::shared_ptr<ConnectedPhone> phone = backupCommandPhone(line);
  if (!phone)
    return;
  std::optional<BackupRecord> record = BackupStore::record(storeKey(*phone));
  const std::optional<double> days = number(line.argument);
  // A phone that has no stored record, or an argument that is not a number, leaves the store
  // untouched.
  if (!record || !days)
    return;
  const double age = *days * 86400.0;
  // Tested before rounding, because number also accepts "inf" and "nan", and llround has no
  // defined result for those or for values beyond its range.
  if (!std::isfinite(age) || std::fabs(age) > kBackupLongestAgeSeconds)
    return;
  // An age of 2.5 days is 216,000 seconds, so the date lies 216,000,000 ms before now. A negative
  // age gives a date in the future.
  const QDateTime date = Clock::shared().wallNow().addMSecs(-std::llround(age * 1000.0));
  record->lastCompleted = date;
  // The last run's end moves along with the completion date, so the two do not contradict each
  // other in the record.
  if (record->lastRun)
    record->lastRun->finished = date;
  BackupStore::save(*record);
}

Task<void> backupCommandScanWait(Line line) {
  // The lambda holds its own copy of the line and looks the sheet up at every check, since the
  // sheet may close in between. Any state but counting ends the wait, failed and idle included;
  // with no sheet open the wait runs to its bound.
  const auto scanned = [line] {
    const BackupSheetModel *sheet = backupCommandSheet(line);
    return sheet && !sheet->scan().is(BackupSheetModel::Scan::Kind::counting);
  };
  Task<void> polling = pollUntil(kBackupScanChecks, kBackupCheckPause, scanned);
  co_await polling;
  // This rest follows whether the scan was seen to end or the checks ran out.
  Task<void> resting = pause(kBackupAfterWaitPause);
  co_await resting;
}

Task<void> backupCommandJobWait(QString argument) {
  const auto met = [argument] { return backupCommandJobsMet(argument); };
  Task<void> polling = pollUntil(kBackupJobChecks, kBackupCheckPause, met);
  co_await polling;
  Task<void> resting = pause(kBackupAfterWaitPause);
  co_await resting;
}

Task<void> backupCommandCleanup(Line line, bool all) {
  // Without an open sheet nothing is shown, but the pauses and the request to tick all still
  // follow.
  if (BackupSheetModel *sheet = backupCommandSheet(line))
    sheet->setShowCleanup(true);
  Task<void> opening = pause(kBackupCleanupPause);
  co_await opening;
  // The ticks are requested only after the opening pause, so the cleanup has had time to appear.
  if (all) {
    CleanupRequests::shared().tickAll();
    Task<void> ticking = pause(kBackupTickAllPause);
    co_await ticking;
  }
}

// The commands' effects before their pauses; answers the pause, or none for
// a word that is not a backup command.
std::optional<double> backupCommandEffect(const Line &line) {
  const QString &word = line.word;
  // May be null, so each use below tests it. The plain pointer is good enough because this
  // function never suspends.
  BackupSheetModel *sheet = backupCommandSheet(line);
  if (same(word, QStringLiteral("backup-sheet"))) {
    if (BrowserModel *model = line.model.data())
      model->sheets().setSheet(BrowserSheet::backup());
    return kBackupSheetPause;
  }
  if (same(word, QStringLiteral("backup-folders"))) {
    // Only the exact word "off" hides the folders; any other argument, or none, shows them.
    if (sheet)
      sheet->setShowFolders(!same(line.argument, QStringLiteral("off")));
    return kBackupPanelPause;
  }
  if (same(word, QStringLiteral("backup-history"))) {
    if (sheet)
      sheet->setShowHistory(!same(line.argument, QStringLiteral("off")));
    return kBackupPanelPause;
  }
  if (same(word, QStringLiteral("backup-untick")) || same(word, QStringLiteral("backup-tick"))) {
    // The set holds the folders left out, so unticking inserts the key and ticking removes it.
    // Both work on a copy that is handed back whole, and repeating a command leaves the set as it
    // was.
    if (const std::optional<QString> key = backupCommandFolderKey(line); sheet && key) {
      QSet<QString> unticked = sheet->unticked();
      if (same(word, QStringLiteral("backup-untick")))
        unticked.insert(*key);
      else
        unticked.remove(*key);
      sheet->setUnticked(unticked);
    }
    return kBackupTickPause;
  }
  if (same(word, QStringLiteral("backup-folder"))) {
    if (sheet) {
      // A relative path is taken from the process's working directory and its dots are folded:
      // from /data/x, "../y" becomes /data/y. The folder is set first so that the inspection and
      // the new scan work on it.
      sheet->setFolder(QDir::cleanPath(QDir::current().absoluteFilePath(line.argument)));
      sheet->inspect();
      sheet->rescan();
    }
    return kBackupFolderPause;
  }
  if (same(word, QStringLiteral("backup-start"))) {
    if (sheet) {
      // The sheet's start returns a text when it refuses. The text is printed and the sheet stays
      // open; only a start that was not refused closes it.
      if (const std::optional<QString> refused = sheet->start())
        print(QStringLiteral("backup refused: ") + *refused);
      else if (BrowserModel *model = line.model.data())
        model->sheets().setSheet(std::nullopt);
    }
    return kBackupStartPause;
  }
  if (same(word, QStringLiteral("backup-trash"))) {
    // Sent to the shared request object without asking for a sheet, and the pause follows either
    // way.
    CleanupRequests::shared().trash();
    return kBackupTrashPause;
  }
  if (same(word, QStringLiteral("backup-reminder"))) {
    backupCommandReminder(line);
    return kBackupReminderPause;
  }
  if (same(word, QStringLiteral("backup-forget"))) {
    if (const std::shared_ptr<ConnectedPhone> phone = backupCommandPhone(line))
      BackupStore::forget(storeKey(*phone));
    // Zero and not none: the word was known, and a pause of zero does not suspend.
    return 0.0;
  }
  if (same(word, QStringLiteral("print-backup"))) {
    backupCommandPrint(line);
    return 0.0;
  }
  // Reached only when no comparison above matched, so nothing has been done for this word.
  return std::nullopt;
}

} // namespace

Task<bool> backupCommand(const Line &given) {
  // The caller's line may go while a command waits; this copy stays.
  const Line line = given;
  // The three waiting words are handled before the general step, which does not know them and
  // would answer none.
  if (same(line.word, QStringLiteral("backup-scan-wait"))) {
    Task<void> waiting = backupCommandScanWait(line);
    co_await waiting;
    co_return true;
  }
  if (same(line.word, QStringLiteral("backup-wait"))) {
    Task<void> waiting = backupCommandJobWait(line.argument);
    co_await waiting;
    co_return true;
  }
  if (same(line.word, QStringLiteral("backup-cleanup"))) {
    Task<void> cleaning = backupCommandCleanup(line, same(line.argument, QStringLiteral("all")));
    co_await cleaning;
    co_return true;
  }
  const std::optional<double> after = backupCommandEffect(line);
  // This tests whether there is a pause at all, not its length, so the 0.0 of "print-backup" still
  // counts as a known word.
  if (!after)
    co_return false;
  Task<void> resting = pause(*after);
  co_await resting;
  co_return true;
}

} // namespace vantorell::automation
