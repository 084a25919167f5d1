// The sentences of BackupRules: job titles and details, folder captions,
// history lines, day words and the backup sheet's footer.

#include "model/backuprules/BackupRules.h"
#include "model/text/DateText.h"

#include "model/backuprules/SaturatingNumber.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"

#include <QDir>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace vantorell {

namespace {

using BackupTextJobCase = BackupRules::JobFacts::State::Case;

const QString &backupTextSeparator() {
  static const QString separator = QStringLiteral(" \u00B7 ");
  return separator;
}

QString backupFormatted(std::int64_t n) { return sentenceLocale().toString(qint64(n)); }

// "214 of 312 files"
QString backupCountOfTotal(std::int64_t done, std::int64_t total) {
  // The noun follows the total, not the part done: "1 of 312 files", "0 of 1 file".
  return backupFormatted(done) + QStringLiteral(" of ") + countPhrase(total, QStringLiteral("file"));
}

// The verb follows the total as well, so one file of two reads "1 of 2 files are copied."
QString backupCopiedLine(const BackupRules::JobFacts &facts) {
  return backupCountOfTotal(facts.filesDone, facts.filesTotal) +
         (facts.filesTotal == 1 ? QStringLiteral(" is copied.") : QStringLiteral(" are copied."));
}

QString backupFinishedLine(const BackupRules::JobFacts &facts, const QTimeZone &zone) {
  if (!facts.finished)
    return QStringLiteral("Finished");
  return QStringLiteral("Finished ") + DateText::InSentence::time(*facts.finished, zone);
}

// Gives a fragment without a capital or full stop where the words are its own, to follow "Stopped:
// " in runLine. A run without an error was stopped by the user. The reason is tested before the
// kind, so a full disk or a missing folder wins over what the kind says.
QString backupStopReason(const BackupManifest::Run &run, const QString &phone) {
  if (!run.stopped)
    return QStringLiteral("stopped by you");
  const PhoneError &error = *run.stopped;
  if (error.reason == QLatin1String("disk_full"))
    return error.message;
  if (error.reason == QLatin1String("destination_missing"))
    return QStringLiteral("the backup folder went away");
  if (error.kind == QLatin1String("disconnected"))
    return phone + QStringLiteral(" was disconnected");
  if (error.kind == QLatin1String("locked"))
    return phone + QStringLiteral(" was locked");
  if (error.kind == QLatin1String("timeout"))
    return phone + QStringLiteral(" didn't answer");
  return error.message;
}

// The run's length in whole minutes, halves rounded up; a finish before the
// start counts as no time.
std::int64_t backupRunMinutes(const BackupManifest::Run &run) {
  std::int64_t seconds = 0;
  // The times are read from a manifest and may be far apart enough to overflow. The length is then
  // taken as the longest possible if the finish is later, and otherwise as zero.
  if (__builtin_sub_overflow(run.finished, run.started, &seconds))
    seconds = run.finished > run.started ? std::numeric_limits<std::int64_t>::max() : 0;
  if (seconds < 0)
    seconds = 0;
  // 89 seconds give 1 minute, 90 give 2 and 29 give 0. The remainder is tested on its own because
  // adding 30 to the seconds first could overflow at the largest value.
  return seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
}

} // namespace

QString BackupRules::day(const QDateTime &date, const QDateTime &now, const QTimeZone &zone) {
  // A date later than now is one a clock set ahead wrote: it is taken as now.
  const QDateTime local = std::min(date, now).toTimeZone(zone);
  // Both days are taken in the same zone, so "today" changes at that zone's midnight and not after
  // 24 hours: at 00:10, a backup from 23:50 is yesterday's.
  const QDate dateDay = local.date();
  const QDate today = now.toTimeZone(zone).date();
  if (dateDay == today)
    return QStringLiteral("today");
  // The day before can fall outside what QDate holds. Two invalid dates compare equal, so validity
  // is checked first.
  if (const QDate yesterday = today.addDays(-1); yesterday.isValid() && dateDay == yesterday)
    return QStringLiteral("yesterday");
  // The year is left out only within the current one. On 2 January 2025 a backup of 30 December
  // reads "30 Dec 2024", while on 1 January one of 31 December is already "yesterday".
  const QString pattern = dateDay.year() == today.year() ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy");
  // The locale is fixed, so the month names stay English like the sentences around them, whatever
  // the system's language.
  return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(local, pattern);
}

// Compares the words that day returns, so a change to "today" or "yesterday" there must be made
// here too; otherwise the text would read "the backup on today".
QString BackupRules::sinceBackup(const QDateTime &date, const QDateTime &now, const QTimeZone &zone) {
  const QString when = day(date, now, zone);
  if (when == QLatin1String("today") || when == QLatin1String("yesterday"))
    return when + QStringLiteral("'s backup");
  return QStringLiteral("the backup on ") + when;
}

QString BackupRules::dayAndTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone) {
  // A date later than now is one a clock set ahead wrote: it is taken as now.
  return DateText::dateAndTime(std::min(date, now), zone);
}

QString BackupRules::title(const JobFacts &facts) {
  switch (facts.state.kind) {
  case BackupTextJobCase::scanning:
  case BackupTextJobCase::copying:
  case BackupTextJobCase::paused: return QStringLiteral("Backing up to ") + facts.label;
  case BackupTextJobCase::waitingUnplugged:
  case BackupTextJobCase::waitingLocked:
  case BackupTextJobCase::waitingBusy:
    return QStringLiteral("Backup of ") + facts.phone + QStringLiteral(" is waiting");
  case BackupTextJobCase::done:
    // Failures come before copies: with 3 failed and 97 copied the title is "3 of 100 files
    // weren't backed up". Unchanged files are not part of that total.
    if (facts.failed >= 1)
      return backupCountOfTotal(facts.failed, saturatingSum(facts.failed, facts.copied)) +
             QStringLiteral(" weren't backed up");
    if (facts.copied != 0)
      return QStringLiteral("Backed up ") + countPhrase(facts.copied, QStringLiteral("file")) + QStringLiteral(" to ") +
             facts.label;
    // Reached with no failures and no copies, so the run found nothing that it had to copy.
    return QStringLiteral("Everything on ") + facts.phone + QStringLiteral(" is backed up");
  case BackupTextJobCase::cancelled:
    return QStringLiteral("Backup stopped: ") + backupCountOfTotal(facts.filesDone, facts.filesTotal) +
           QStringLiteral(" copied");
  case BackupTextJobCase::diskFull:
    return QStringLiteral("Backup stopped: ") + facts.volume + QStringLiteral(" is full");
  case BackupTextJobCase::driveGone:
    return QStringLiteral("Backup stopped: “") + facts.volume + QStringLiteral("” was disconnected");
  case BackupTextJobCase::folderGone:
  // These two cases share the bare title below; detail gives the cause.
  case BackupTextJobCase::stopped: break;
  }
  return QStringLiteral("Backup stopped");
}

// The flags tell whether some size is unknown and whether at least one is known. For 5 files with
// 5 unknown sizes the second is false, so the sum of bytes says nothing about them.
QString BackupRules::sizeText(std::int64_t bytes, std::int64_t files, std::int64_t unknownSizes) {
  return sizeSumText(bytes, unknownSizes >= 1, files > unknownSizes);
}

// The second line, to be read under title. No value means that this job state has no sentence
// here, as while copying.
std::optional<QString> BackupRules::detail(const JobFacts &facts, const QDateTime &now, const QTimeZone &zone) {
  const QString &dot = backupTextSeparator();
  switch (facts.state.kind) {
  case BackupTextJobCase::waitingBusy:
  // Here the job's state brings its own text, which is passed on unchanged.
  case BackupTextJobCase::stopped: return facts.state.text;
  case BackupTextJobCase::scanning:
    return QStringLiteral("Looking for new files\u2026 ") + backupFormatted(facts.checked) + QStringLiteral(" checked");
  case BackupTextJobCase::copying: return std::nullopt;
  case BackupTextJobCase::paused:
    return QStringLiteral("Paused") + dot + backupCountOfTotal(facts.filesDone, facts.filesTotal) +
           QStringLiteral(" copied");
  case BackupTextJobCase::waitingUnplugged: {
    QString text = facts.phone + QStringLiteral(" was disconnected. Plug it in again and the backup continues.");
    // Before a total is known the count would read "0 of 0 files", so it is left out; the locked
    // case below does the same.
    if (facts.filesTotal >= 1)
      text += QLatin1Char(' ') + backupCopiedLine(facts);
    return text;
  }
  case BackupTextJobCase::waitingLocked: {
    QString text = QStringLiteral("Unlock ") + facts.phone + QStringLiteral(" and the backup continues.");
    if (facts.filesTotal >= 1)
      text += QLatin1Char(' ') + backupCopiedLine(facts);
    return text;
  }
  case BackupTextJobCase::done: {
    // The separator is already added here, so the branches below go on from it. They follow the
    // order of title: failures, then copies, then nothing new, so that both lines tell the same
    // outcome.
    QString text = backupFinishedLine(facts, zone) + dot;
    if (facts.failed >= 1)
      return text + facts.firstFailure.value_or(QString());
    if (facts.copied != 0) {
      text += byteString(facts.copiedBytes);
      // A replaced file leaves its older version in the backup, and the line says so only when
      // there is at least one.
      if (facts.replaced >= 1)
        text += dot + countPhrase(facts.replaced, QStringLiteral("older version")) + QStringLiteral(" kept");
      return text;
    }
    text += QStringLiteral("nothing new");
    if (facts.previousBackup)
      text += QStringLiteral(" since ") + day(*facts.previousBackup, now, zone);
    return text;
  }
  case BackupTextJobCase::cancelled:
    // "They" in the second sentence means the files that title has just counted, so a stop before
    // the first copy needs a sentence of its own.
    if (facts.filesDone == 0)
      return QStringLiteral("Nothing was copied to ") + facts.label + QStringLiteral(".");
    return QStringLiteral("They stay in ") + facts.label + QStringLiteral(". The next backup continues from here.");
  case BackupTextJobCase::diskFull:
    return backupCopiedLine(facts) + QStringLiteral(" Free up space, then back up again.");
  case BackupTextJobCase::driveGone:
    return backupCopiedLine(facts) + QStringLiteral(" Connect it, then back up again.");
  case BackupTextJobCase::folderGone:
    // The title doesn't name this cause, so the sentence starts with it; for a full disk or a lost
    // drive the title has already said it.
    return QStringLiteral("The backup folder was moved or deleted. ") + backupCopiedLine(facts);
  }
  return std::nullopt;
}

// Says what choosing this folder means for the backup. The record is the app's memory of an
// earlier backup and may point to another folder than the one chosen.
std::optional<QString> BackupRules::caption(const Destination &destination, const std::optional<BackupRecord> &record,
                                            const QString &folder, const QDateTime &now, const QTimeZone &zone) {
  switch (destination.kind()) {
  case Destination::Case::continues:
    // A backup can be continued without a known date, for which the sentence leaves the day out.
    if (!destination.lastBackup())
      return QStringLiteral("Continues the backup in this folder.");
    return QStringLiteral("Continues the backup from ") + day(*destination.lastBackup(), now, zone) +
           QStringLiteral(".");
  case Destination::Case::fresh:
  case Destination::Case::notEmpty:
    // The earlier backup is mentioned only if it has run and lies elsewhere. The paths are cleaned
    // first, so "/b/x/" and "/b/x" count as one folder. This goes before the note on existing
    // files, as only one sentence is shown.
    if (record && record->lastRun && QDir::cleanPath(record->folder) != QDir::cleanPath(folder))
      return QStringLiteral("A new backup starts in this folder. The earlier one stays in ") +
             CopyProgressText::computerLabel(QUrl::fromLocalFile(record->folder)) + QStringLiteral(".");
    if (destination.kind() == Destination::Case::notEmpty)
      return QStringLiteral("Files already in this folder are kept.");
    return std::nullopt;
  default: return std::nullopt;
  }
}

// One line of the history. A state other than "completed" is shown as stopped.
QString BackupRules::runLine(const BackupManifest::Run &run, const QString &phone) {
  const QString &dot = backupTextSeparator();
  if (run.state == QLatin1String("completed")) {
    QString line = countPhrase(run.copied, QStringLiteral("file")) + dot + byteString(run.copiedBytes) + dot;
    // Failures take the place of the run's length at the end of the line, so the length is worked
    // out only for a run without them.
    if (run.failedCount == 1)
      return line + QStringLiteral("1 file wasn't copied");
    if (run.failedCount >= 2)
      return line + backupFormatted(run.failedCount) + QStringLiteral(" files weren't copied");
    const std::int64_t minutes = backupRunMinutes(run);
    // Rounding gives 0 for less than 30 seconds, which reads "under a minute" and not "0 minutes".
    return line + (minutes >= 1 ? countPhrase(minutes, QStringLiteral("minute")) : QStringLiteral("under a minute"));
  }
  // Files already in the backup count as done: 20 copied and 80 unchanged of 312 found read "100
  // of 312 files".
  return QStringLiteral("Stopped: ") + backupStopReason(run, phone) + dot +
         backupCountOfTotal(saturatingSum(run.copied, run.unchanged), run.found);
}

// No value when no run is recorded, so the caller can leave the line out. settingsLine has a text
// for that case.
std::optional<QString> BackupRules::lastLine(const std::optional<BackupRecord> &record, const QDateTime &now,
                                             const QTimeZone &zone) {
  if (!record || !record->lastRun)
    return std::nullopt;
  const BackupRecord::LastRun &run = *record->lastRun;
  const QString when = QStringLiteral("Last backup ") + day(run.finished, now, zone);
  if (run.state == QLatin1String("completed"))
    return when + backupTextSeparator() + countPhrase(run.totalFiles, QStringLiteral("file")) + backupTextSeparator() +
           byteString(run.totalBytes);
  // For an unfinished run the total is what the run had to reach, so it is shown as a part done
  // and not as the backup's size.
  return when + QStringLiteral(", not finished") + backupTextSeparator() +
         backupCountOfTotal(run.files, run.totalFiles);
}

// A shorter lastLine: a completed run shows its size without the number of files, an unfinished
// one no count.
QString BackupRules::settingsLine(const std::optional<BackupRecord> &record, const QDateTime &now,
                                  const QTimeZone &zone) {
  if (!record || !record->lastRun)
    return QStringLiteral("Never backed up");
  const BackupRecord::LastRun &run = *record->lastRun;
  const QString when = QStringLiteral("Last backup ") + day(run.finished, now, zone);
  if (run.state == QLatin1String("completed"))
    return when + backupTextSeparator() + byteString(run.totalBytes);
  return when + QStringLiteral(", not finished");
}

namespace {

// What the footer says of a card kept apart from another of its make and size.
std::optional<QString> otherCardsText(const BackupRules::FooterFacts &facts) {
  if (facts.otherCards.empty())
    return std::nullopt;
  // With several such cards only the first pair is named, which keeps the note to one sentence.
  const auto &[mine, other] = facts.otherCards.front();
  return QStringLiteral("This memory card isn't the one backed up in “") + other +
         QStringLiteral("”: its files are backed up apart, in “") + mine + QStringLiteral("”.");
}

} // namespace

// Takes the footer from footerOf and adds the note on cards afterwards, so it appears whichever
// branch was taken there, even beside an error. It waits for the count to end and goes before a
// note on free space.
BackupRules::Footer BackupRules::footer(const FooterFacts &facts, const QDateTime &now, const QTimeZone &zone) {
  Footer footer = footerOf(facts, now, zone);
  if (const std::optional<QString> cards = otherCardsText(facts); cards && facts.scan == FooterFacts::Scan::done)
    footer.note = footer.note ? *cards + QLatin1Char(' ') + *footer.note : *cards;
  return footer;
}

// The checks run from the strongest obstacle to the ready state, and the first that applies
// returns. Their order is therefore part of the result: a blocked destination hides a failed scan,
// and a failed scan hides missing ticks. Branches that don't set enabled leave the default of
// Footer.
BackupRules::Footer BackupRules::footerOf(const FooterFacts &facts, const QDateTime &now, const QTimeZone &zone) {
  using Scan = FooterFacts::Scan;
  Footer footer;
  footer.primary = QStringLiteral("Back Up Now");

  if (const std::optional<QString> text = blocks(facts.destination)) {
    footer.error = text;
    footer.help = text;
    // A folder that went away after the count was done can be backed up to again, so the error
    // stays but the button works. The other blocked cases return with the button as it was set up.
    if (facts.destination.kind() == Destination::Case::folderGone && facts.scan == Scan::done) {
      footer.primary = QStringLiteral("Back Up Again");
      footer.enabled = true;
    }
    return footer;
  }
  // The button starts another try here, so it must be enabled although there is an error.
  if (facts.scan == Scan::failed) {
    footer.error = facts.scanError;
    footer.primary = QStringLiteral("Try Again");
    footer.enabled = true;
    return footer;
  }
  // Comes before the tests for idle and counting, so it shows at once when the last tick goes,
  // even while files are still counted.
  if (facts.nothingTicked) {
    footer.status = QStringLiteral("Tick at least one folder");
    footer.help = footer.status;
    return footer;
  }
  if (facts.scan == Scan::idle) {
    // No count runs (a forgotten backup leaves the sheet without a folder of
    // its own): the footer asks for a folder and never reads as counting.
    footer.status = QStringLiteral("Choose a folder for the backup.");
    footer.help = footer.status;
    return footer;
  }
  // Failed and idle have returned above, so a scan that isn't done is still under way and the
  // numbers are not final.
  if (facts.scan != Scan::done) {
    const std::int64_t checked = facts.checked;
    footer.status = (facts.fresh ? QStringLiteral("Counting files… ") : QStringLiteral("Looking for new files… ")) +
                    backupFormatted(checked) + (facts.fresh ? QStringLiteral(" so far") : QStringLiteral(" checked"));
    footer.counting = true;
    footer.help = QStringLiteral("Still counting the phone's files");
    return footer;
  }
  // Only for a backup that continues. A fresh one goes on to the lines below even with zero files,
  // since there is no earlier backup that could hold everything.
  if (!facts.fresh && facts.totals.toCopyFiles == 0) {
    // With rows left out, only what was chosen is backed up.
    QString status = facts.someUnticked ? QStringLiteral("Everything you chose is backed up.")
                                        : QStringLiteral("Everything is backed up.");
    if (facts.lastBackup)
      status +=
          QStringLiteral(" Nothing has changed since ") + sinceBackup(*facts.lastBackup, now, zone) + QLatin1Char('.');
    footer.status = status;
    // The button is enabled but offers no backup; nothingNew sets this state apart from the ones
    // where it does.
    footer.primary = QStringLiteral("Done");
    footer.enabled = true;
    footer.nothingNew = true;
    return footer;
  }
  // A fresh backup copies all that is ticked, a continued one only what is new or changed. The
  // same choice is used for the space check and the status below, so the two agree.
  const std::int64_t files = facts.fresh ? facts.totals.files : facts.totals.toCopyFiles;
  const std::int64_t bytes = facts.fresh ? facts.totals.bytes : facts.totals.toCopyBytes;
  const bool someUnknown = facts.totals.unknownSizes >= 1;
  // Skipped when the free space is unknown. The sum saturates so that a huge size can't wrap round
  // to a small one and pass. Exactly enough is enough: if the allowance were 100, 900 bytes would
  // fit into 1000 free but not into 999.
  if (facts.free && *facts.free < saturatingSum(bytes, kSpaceAllowance)) {
    const QString text = notEnoughRoomText(bytes, *facts.free, someUnknown) + QStringLiteral(" on ") + facts.volume +
                         QStringLiteral(", and a backup leaves ") + byteString(kSpaceAllowance) +
                         QStringLiteral(" free. Choose another folder or untick folders.");
    footer.error = text;
    footer.help = text;
    return footer;
  }
  const QString noun = facts.fresh ? QStringLiteral("file") : QStringLiteral("new or changed file");
  // Only exactly one file takes the singular, so none reads "0 files". The number is put before
  // the noun here because the longer noun is made plural as a whole.
  footer.status = backupFormatted(files) + QLatin1Char(' ') + (files == 1 ? noun : plural(noun)) +
                  QStringLiteral(" · ") + sizeText(bytes, files, facts.totals.unknownSizes);
  // An unknown free space leaves the note empty but doesn't stop the backup.
  if (facts.free)
    footer.note = byteString(*facts.free) + QStringLiteral(" free on ") + facts.volume;
  footer.enabled = true;
  return footer;
}

} // namespace vantorell
