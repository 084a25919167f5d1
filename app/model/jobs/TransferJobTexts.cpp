/*
 * Words a job for people, from its snapshot, its parsed report and what was fixed when it was
 * queued. title() gives the headline and detail() the line that explains it. Backups go another
 * way: backupFacts() reduces the job to plain facts and BackupRules words them, except that
 * detail() shows the current file itself while a backup copies. The functions read the job and
 * don't change it; what is kept here between calls is the phone holder function and the set of
 * drives still being asked, which worker threads share under a mutex. volumeName() can wait a
 * moment for a drive, and backupFacts() calls it each time.
 */
#include "model/jobs/TransferJobTexts.h"
#include "model/text/DateText.h"
#include "model/text/ShownText.h"

#include "bridge/TransferReport.h"
#include "model/text/Formatting.h"
#include "platform/VolumePaths.h"
#include "platform/WorkerAnswer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorell {

namespace {

using JobTextsState = JobSnapshot::State;
using JobTextsDirection = TransferJob::Direction;

const QString jobTextsFat32 =
    QStringLiteral("Files over 4 GB can't be copied to this SD card. Its FAT32 format doesn't allow them.");

// Where phoneHolder() asks (the shared phone center, once it is made).
std::function<std::optional<QString>()> &jobTextsPhoneHolder() {
  // Empty until setPhoneHolder() is called; phoneHolder() then answers nothing.
  static std::function<std::optional<QString>()> holder;
  return holder;
}

QString jobTextsNumber(std::int64_t number) { return sentenceLocale().toString(qlonglong(number)); }

// A full disk, said in the user's words. The core gives a used-up quota the
// reason "disk_full" too, with its own sentence ("Your share of … is used
// up", "The disk quota is used up"): the disk itself has room, and that
// sentence is shown as it stands.
bool jobTextsDiskFull(const PhoneError &error) {
  // Only the words of the message tell a used-up quota from a full disk, so this test depends on
  // the core's exact sentence. unsavedReason() makes the same distinction with the same words.
  return error.reason == QLatin1String("disk_full") && !error.message.contains(QLatin1String(" is used up"));
}

bool jobTextsActive(JobTextsState state) {
  return state == JobTextsState::queued || state == JobTextsState::running || state == JobTextsState::paused;
}

bool jobTextsScanning(const JobSnapshot &snapshot) {
  return snapshot.progress.phase && *snapshot.progress.phase == QStringLiteral("scanning");
}

// What a copy that found no file at all says: every item it was given was a
// folder without files.
QString jobTextsNothingThere(const TransferJob &job) {
  const JobRequest &request = job.request();
  qsizetype items = 0;
  // Counts what was asked for, not what was found: two empty folders give 2 and the plural
  // sentence. Any other kind of request leaves 0 and gets the general sentence.
  if (const auto *download = std::get_if<DownloadRequest>(&request))
    items = download->paths.size();
  else if (const auto *upload = std::get_if<UploadRequest>(&request))
    items = upload->sources.size();
  if (items == 0)
    return QStringLiteral("There was nothing to copy");
  return items == 1 ? QStringLiteral("The folder was empty") : QStringLiteral("The folders were empty");
}

// The files of a report whose outcome is `outcome` ("renamed": kept beside
// a file of the same name; "replaced": put in its place).
std::vector<TransferReport::File> jobTextsWithOutcome(const TransferReport &report, const QString &outcome) {
  std::vector<TransferReport::File> found;
  for (const TransferReport::File &file : report.files)
    if (file.outcome == outcome)
      found.push_back(file);
  return found;
}

bool jobTextsIsCopy(const TransferJob &job) {
  // Imports and backups are left out: they have wordings of their own, and "same name" notes are
  // given for plain copies only.
  return job.direction() == JobTextsDirection::toComputer || job.direction() == JobTextsDirection::toPhone;
}

} // namespace

std::optional<std::int64_t> TransferJobTexts::wholePercent(std::int64_t done, std::int64_t total) {
  // Also keeps the division below from dividing by zero while the total is unknown.
  if (total < 1)
    return std::nullopt;
  // The product is taken in 128 bits, since done * 100 would overflow 64 bits from about 92
  // petabytes. The result is cut, not rounded: 999 of 1000 is 99, so 100 appears only once done
  // reaches the total. It isn't capped, so done beyond the total gives more than 100.
  return std::int64_t(static_cast<__int128>(done) * 100 / total);
}

QString TransferJobTexts::title(const TransferJob &job) {
  if (job.direction() == JobTextsDirection::backup)
    return BackupRules::title(backupFacts(job));
  const JobSnapshot &snapshot = job.snapshot();
  const QString &label = job.destinationLabel();
  // Queued, running and paused jobs leave here, so the switch below meets finished states only.
  if (jobTextsActive(snapshot.state))
    return (job.direction() == JobTextsDirection::importNew ? QStringLiteral("Importing") : QStringLiteral("Copying")) +
           QStringLiteral(" to ") + label;
  const TransferJob::Report &read = job.report();
  const TransferReport &report = read.transfer;
  switch (snapshot.state) {
  case JobTextsState::completed: {
    // Failed files and refused items are not in report.files, so they are added to it for the
    // whole. With 8 files in the report, 1 failed and 1 refused, the title reads "2 of 10 … didn't
    // copy to …".
    const std::int64_t broken = std::int64_t(report.failed.size()) + job.refused().size();
    if (broken >= 1)
      return jobTextsNumber(broken) + QStringLiteral(" of ") +
             countPhrase(std::int64_t(report.files.size()) + broken, job.noun()) + QStringLiteral(" didn't copy to ") +
             label;
    // Skipped files are not counted here. An import whose files were all skipped therefore reads
    // as nothing new.
    const std::int64_t copied = read.copied;
    // The photos are there; only the history of them is not.
    if (job.direction() == JobTextsDirection::importNew && report.historyProblem)
      return (copied == 0 ? QStringLiteral("Nothing new to import")
                          : countPhrase(copied, job.noun()) + QStringLiteral(" copied")) +
             QStringLiteral(", but the import history couldn't be saved: ") +
             TransferJobTexts::unsavedReason(*report.historyProblem);
    if (job.direction() == JobTextsDirection::importNew)
      return copied == 0
                 ? QStringLiteral("Nothing new to import")
                 : QStringLiteral("Imported ") + countPhrase(copied, job.noun()) + QStringLiteral(" to ") + label;
    if (copied == 0 && (!report.files.empty() || jobTextsIsCopy(job)))
      return QStringLiteral("Nothing copied to ") + label; // every file skipped, or none: the detail says why
    return QStringLiteral("Copied ") + countPhrase(copied, job.noun()) + QStringLiteral(" to ") + label;
  }
  case JobTextsState::failed:
    if (snapshot.progress.filesTotal < 1) {
      // Ended before its files were counted: the items asked for are.
      const qsizetype asked = std::visit(
          [](const auto &request) -> qsizetype {
            using Request = std::decay_t<decltype(request)>;
            // The generic lambda is compiled for each kind of request, hence the compile-time
            // test: only downloads and uploads have these lists. The others answer 0 and get the
            // title without a number.
            if constexpr (std::is_same_v<Request, DownloadRequest>)
              return request.paths.size();
            else if constexpr (std::is_same_v<Request, UploadRequest>)
              return request.sources.size();
            else
              return 0;
          },
          job.request());
      if (asked >= 1)
        return QStringLiteral("Didn't copy ") + countPhrase(asked, QStringLiteral("item")) + QStringLiteral(" to ") +
               label;
      return QStringLiteral("Didn't copy to ") + label;
    }
    // With 7 of 10 files done this reads "3 of 10 … didn't copy to …".
    return jobTextsNumber(snapshot.progress.filesTotal - snapshot.progress.filesDone) + QStringLiteral(" of ") +
           countPhrase(snapshot.progress.filesTotal, job.noun()) + QStringLiteral(" didn't copy to ") + label;
  // Only cancelled jobs get here, the active states having returned above.
  default:
    return QStringLiteral("Stopped: ") + countPhrase(snapshot.progress.filesDone, job.noun()) +
           QStringLiteral(" copied to ") + label;
  }
}

std::optional<QString> TransferJobTexts::detail(const TransferJob &job, const QDateTime &now) {
  const JobSnapshot &snapshot = job.snapshot();
  if (job.direction() == JobTextsDirection::backup) {
    // Past the scan, a running backup shows the file in hand, as other jobs do. The scan itself
    // and the remaining states are worded by BackupRules.
    if (snapshot.state == JobTextsState::running && !jobTextsScanning(snapshot))
      return ShownText::name(snapshot.progress.current);
    return BackupRules::detail(backupFacts(job), now);
  }
  switch (snapshot.state) {
  case JobTextsState::queued:
    return job.lane() == TransferJob::Lane::up ? QStringLiteral("Waiting for the copy to the phone above")
                                               : QStringLiteral("Waiting for the copy above");
  case JobTextsState::running: return ShownText::name(snapshot.progress.current);
  case JobTextsState::paused: return QStringLiteral("Paused");
  case JobTextsState::completed: {
    const TransferJob::Report &read = job.report();
    const TransferReport &report = read.transfer;
    // Collected in the order shown. Each part stands on its own, so any of them can be absent.
    QStringList parts;
    if (job.finishedAt())
      parts << QStringLiteral("Finished ") + DateText::InSentence::time(*job.finishedAt());
    // What the report lists but didn't count as copied has the outcome "skipped": 10 files with 7
    // copied give "3 skipped (same name)".
    const std::int64_t skipped = std::int64_t(report.files.size()) - read.copied;
    if (skipped > 0)
      parts << jobTextsNumber(skipped) + QStringLiteral(" skipped (same name)");
    if (report.files.empty() && read.copied == 0 && report.failed.empty() && jobTextsIsCopy(job))
      parts << jobTextsNothingThere(job);
    if (jobTextsIsCopy(job)) {
      // What became of the names already taken at the destination.
      const auto kept = jobTextsWithOutcome(report, QStringLiteral("renamed"));
      if (kept.size() == 1)
        parts << QStringLiteral("1 kept as \u201C") + ShownText::name(QFileInfo(kept.front().destination).fileName()) +
                     QStringLiteral("\u201D (same name)");
      else if (kept.size() > 1)
        parts << jobTextsNumber(std::int64_t(kept.size())) + QStringLiteral(" kept under new names (same name)");
      const auto replaced = jobTextsWithOutcome(report, QStringLiteral("replaced"));
      if (!replaced.empty())
        parts << jobTextsNumber(std::int64_t(replaced.size())) + QStringLiteral(" replaced (same name)");
    }
    if (read.removed >= 1)
      parts << jobTextsNumber(read.removed) + QStringLiteral(" removed from the phone");
    // A report without this number reads as 0 and adds no part.
    if (job.direction() == JobTextsDirection::importNew && report.alreadyImported.value_or(0) >= 1)
      parts << jobTextsNumber(*report.alreadyImported) + QStringLiteral(" imported before");
    if (read.renameNote)
      parts << *read.renameNote;
    // These copies write the phone's names to this computer. Without a destination the root is
    // empty, and disguisedNote() then looks at file names alone.
    if (job.direction() == JobTextsDirection::toComputer || job.direction() == JobTextsDirection::importNew)
      if (const auto note = disguisedNote(report, job.destination() ? job.destination()->toLocalFile() : QString()))
        parts << *note;
    if (!job.refused().isEmpty())
      parts << jobTextsFat32;
    // Only the first failure's message is shown; the title has already given how many there were.
    if (!report.failed.empty())
      parts << report.failed.front().message;
    // With failures the title counts those; the history's trouble goes here.
    if (job.direction() == JobTextsDirection::importNew && report.historyProblem &&
        (!report.failed.empty() || !job.refused().isEmpty()))
      parts << QStringLiteral("The import history couldn't be saved: ") +
                   TransferJobTexts::unsavedReason(*report.historyProblem);
    if (parts.isEmpty())
      return std::nullopt;
    return parts.join(QStringLiteral(" · "));
  }
  case JobTextsState::failed:
    // Tested before the error's own message, because the user needs to hear what to do. A full
    // disk is likewise worded here, with the drive's name, while a used-up quota falls through to
    // the core's sentence.
    if (snapshot.error && snapshot.error->is(StatusCode::disconnected))
      return job.shownPhoneName() + QStringLiteral(" was disconnected. Reconnect to continue.");
    if (snapshot.error && jobTextsDiskFull(*snapshot.error)) {
      const QString volume = volumeName(job);
      // volumeName() answers a phrase for the middle of a sentence, so its fixed phrase gets a
      // capital here. A drive's own name is left as it is.
      return (volume == QLatin1String("the computer's disk") ? QStringLiteral("The computer's disk") : volume) +
             QStringLiteral(" is full");
    }
    if (snapshot.error)
      return snapshot.error->message;
    return std::nullopt;
  case JobTextsState::cancelled: return QStringLiteral("The file in progress was removed");
  }
  return std::nullopt;
}

std::optional<QString> TransferJobTexts::renameNote(const TransferReport &report) {
  const auto renamed = report.renamed();
  if (renamed.empty())
    return std::nullopt;
  static const QString refusedCharacters = QStringLiteral(":*?\"<>|\\");
  // The set keeps each character once and in code order, whatever the order of the files. Original
  // names "a:b" and "c?d:e" give "2 names were changed: the phone doesn't allow ‘:’, ‘?’ in
  // names". When no listed character is found, the note says "some characters".
  std::set<char16_t> found;
  for (const auto &file : renamed)
    for (const QChar c : file.originalName.value_or(QString()))
      if (refusedCharacters.contains(c))
        found.insert(c.unicode());
  QStringList quoted;
  for (const char16_t c : found)
    quoted << QStringLiteral("‘") + QChar(c) + QStringLiteral("’");
  const std::int64_t count = std::int64_t(renamed.size());
  return (count == 1 ? QStringLiteral("1 name was") : jobTextsNumber(count) + QStringLiteral(" names were")) +
         QStringLiteral(" changed: the phone doesn't allow ") +
         (quoted.isEmpty() ? QStringLiteral("some characters") : quoted.join(QStringLiteral(", "))) +
         QStringLiteral(" in names");
}

std::optional<QString> TransferJobTexts::disguisedNote(const TransferReport &report, const QString &destination) {
  // Cleaning drops a trailing slash, which would otherwise make the prefix test below look for two
  // slashes and fail.
  const QString root = QDir::cleanPath(destination);
  // Each name once: a folder holding many files is one name.
  QSet<QString> names;
  for (const TransferReport::File &file : report.copied()) {
    const QString path = QDir::cleanPath(file.destination);
    // The slash belongs to the test: without it "/data/Pics2/a.jpg" would count as inside
    // "/data/Pics".
    const bool inside = !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
    // Only names below the destination are looked at, as the folders leading to it didn't come
    // from the phone. For a path outside it, the last name is all that is checked.
    const QString relative = inside ? path.mid(root.size() + 1) : QFileInfo(path).fileName();
    qsizetype from = 0;
    // Takes the path apart at its slashes. After the last part, from is one past the size and the
    // loop ends.
    while (from <= relative.size()) {
      qsizetype end = relative.indexOf(QLatin1Char('/'), from);
      if (end < 0)
        end = relative.size();
      if (ShownText::disguised(relative.mid(from, end - from)))
        names.insert(relative.left(end));
      from = end + 1;
    }
  }
  if (names.isEmpty())
    return std::nullopt;
  if (names.size() == 1)
    return QStringLiteral("1 name holds invisible or direction characters; it was kept as the phone has it");
  return jobTextsNumber(std::int64_t(names.size())) +
         QStringLiteral(" names hold invisible or direction characters; they were kept as the phone has them");
}

namespace {

// The destinations whose drive hasn't answered yet.
std::mutex jobTextsAskedMutex;
// To be used only with jobTextsAskedMutex held: the caller adds a path and a worker thread removes
// it.
QSet<QString> &jobTextsAsked() {
  static QSet<QString> paths;
  return paths;
}

} // namespace

QString TransferJobTexts::volumeName(const TransferJob &job) {
  static const QString computerDisk = QStringLiteral("the computer's disk");
  if (!job.destination())
    return computerDisk;
  const QString path = QDir::cleanPath(job.destination()->toLocalFile());
  // A URL that is not a local file has no local path and ends here.
  if (path.isEmpty())
    return computerDisk;
  // The drive is asked on a worker thread (its mount table, whether the
  // folder is there, its label) and waited for only a moment: a drive that
  // doesn't answer is named as its removable volume, or as the computer's
  // disk, and never holds the window.
  const std::optional<QString> removable = [&]() -> std::optional<QString> {
    if (const auto volume = VolumePaths::volumeBelow(path, VolumePaths::shared().removableRoots()))
      return volume->name;
    return std::nullopt;
  }();
  const QString unanswered = removable.value_or(computerDisk);
  // A drive still asked from an earlier call is not asked again (and not
  // waited for) until it answers.
  {
    // Looking and adding happen under one lock, so two callers can't both ask the same drive. The
    // lock is released before the wait below, because the worker needs it to finish.
    const std::lock_guard lock(jobTextsAskedMutex);
    if (jobTextsAsked().contains(path))
      return unanswered;
    jobTextsAsked().insert(path);
  }
  return answerWithin<QString>(
             [path, removable] {
               VolumePaths &volumes = VolumePaths::shared();
               QString name = computerDisk;
               // With the removable volume not mounted, the nearest folder that exists could lie
               // on another disk, and asking for its drive would name the wrong one.
               if (removable && !volumes.isVolumeMounted(path)) {
                 name = *removable;
               } else {
                 // The destination may not exist, so its nearest existing parent is asked instead.
                 // For "/media/x/Backup/Phone" with only "/media/x" there, this climbs twice. It
                 // stops at a path with a single slash, so it never reaches the root itself.
                 QString existing = path;
                 while (!QFileInfo::exists(existing) && existing.count(QLatin1Char('/')) >= 2)
                   existing = QFileInfo(existing).path();
                 name = volumes.driveName(existing).value_or(computerDisk);
               }
               // Runs even when the caller has stopped waiting, so that a later call may ask the
               // drive again. The name is not remembered: each call that finds no question open
               // asks anew.
               const std::lock_guard lock(jobTextsAskedMutex);
               jobTextsAsked().remove(path);
               return name;
             },
             std::chrono::milliseconds(100), nullptr, {})
      .value_or(unanswered);
}

std::optional<QString> TransferJobTexts::phoneHolder() {
  const auto &holder = jobTextsPhoneHolder();
  // Calling an empty std::function throws, hence the test.
  return holder ? holder() : std::nullopt;
}

void TransferJobTexts::setPhoneHolder(std::function<std::optional<QString>()> holder) {
  jobTextsPhoneHolder() = std::move(holder);
}

QString TransferJobTexts::unsavedReason(const TransferReport::HistoryProblem &problem) {
  // Each answer below is the end of a sentence, put after "couldn't be saved: " by title() and
  // detail().
  const QString folder = homeAbbreviated(QDir::cleanPath(problem.folder));
  if (problem.reason == QLatin1String("read_only"))
    return folder + QStringLiteral(" is on a read-only disk");
  if (problem.reason == QLatin1String("no_permission"))
    return QStringLiteral("Vantorell may not write in ") + folder;
  // Must come before the plain disk_full test, which would match a used-up quota as well.
  if (problem.reason == QLatin1String("disk_full") && problem.message.contains(QLatin1String(" is used up")))
    return QStringLiteral("your share of the disk that holds ") + folder + QStringLiteral(" is used up");
  if (problem.reason == QLatin1String("disk_full"))
    return QStringLiteral("the disk that holds ") + folder + QStringLiteral(" is full");
  // Drops the system's error number from the end of the message: "No such file (os error 2)"
  // becomes "No such file". If nothing is left, a general sentence names the folder.
  static const QRegularExpression osError(QStringLiteral(" \\(os error \\d+\\)$"));
  QString message = problem.message;
  message.remove(osError);
  if (message.isEmpty())
    return QStringLiteral("it couldn't be written in ") + folder;
  return message + QStringLiteral(" (") + folder + QStringLiteral(")");
}

// Asks for the holder now; the overload below takes it from the caller, which makes the result
// independent of the installed function.
BackupRules::JobFacts TransferJobTexts::backupFacts(const TransferJob &job) { return backupFacts(job, phoneHolder()); }

BackupRules::JobFacts TransferJobTexts::backupFacts(const TransferJob &job, const std::optional<QString> &holder) {
  using Case = BackupRules::JobFacts::State::Case;
  const JobSnapshot &snapshot = job.snapshot();
  const bool scanning = jobTextsScanning(snapshot);
  BackupRules::JobFacts facts;
  switch (snapshot.state) {
  case JobTextsState::queued:
  // A queued backup is already given as copying, unless its snapshot says it is scanning. A pause
  // during the scan still reads as scanning.
  case JobTextsState::running: facts.state.kind = scanning ? Case::scanning : Case::copying; break;
  case JobTextsState::paused: facts.state.kind = scanning ? Case::scanning : Case::paused; break;
  case JobTextsState::completed: facts.state.kind = Case::done; break;
  case JobTextsState::cancelled: facts.state.kind = Case::cancelled; break;
  case JobTextsState::failed:
    // Waiting is looked at before the error, because a waiting backup is also a failed one and
    // would otherwise be described by what stopped it.
    if (job.waiting() == TransferJob::Waiting::locked) {
      facts.state.kind = Case::waitingLocked;
    } else if (job.waiting() == TransferJob::Waiting::unplugged) {
      // A holder means something else has the phone, so it is busy and not unplugged; the holder
      // goes along as the text.
      if (holder) {
        facts.state.kind = Case::waitingBusy;
        facts.state.text = *holder;
      } else {
        facts.state.kind = Case::waitingUnplugged;
      }
    } else if (snapshot.error && jobTextsDiskFull(*snapshot.error)) {
      facts.state.kind = Case::diskFull;
    } else if (snapshot.error && snapshot.error->reason == QStringLiteral("destination_missing")) {
      // A missing folder on a mounted volume means the folder itself is gone; when the volume
      // isn't mounted, the drive is. Without a local path no drive can be blamed, so the folder
      // is.
      const QString path = job.destination() ? job.destination()->toLocalFile() : QString();
      facts.state.kind =
          path.isEmpty() || VolumePaths::shared().isVolumeMounted(path) ? Case::folderGone : Case::driveGone;
    } else {
      facts.state.kind = Case::stopped;
      facts.state.text = snapshot.error ? snapshot.error->message : QStringLiteral("The backup stopped");
    }
    break;
  }
  const TransferJob::Report &read = job.report();
  const TransferReport &report = read.transfer;
  facts.phone = job.shownPhoneName();
  facts.label = job.destinationLabel();
  // During the scan the snapshot's total is no number of files to copy, so both copy counts read 0
  // and the number goes to checked instead. A scan at 250 gives checked 250 and filesTotal 0.
  facts.filesDone = scanning ? 0 : snapshot.progress.filesDone;
  facts.filesTotal = scanning ? 0 : snapshot.progress.filesTotal;
  facts.checked = snapshot.progress.filesTotal;
  facts.copied = read.copied;
  facts.copiedBytes = read.copiedBytes;
  facts.replaced = read.replaced;
  facts.failed = std::int64_t(report.failed.size());
  if (!report.failed.empty()) {
    const auto &first = report.failed.front();
    QString text = first.message;
    // The code is added in hexadecimal with capital digits: 8207 is shown as "(0x200F)". Only the
    // digits are raised, so the x stays small.
    if (first.code)
      text += QStringLiteral(" (0x") + QString::number(*first.code, 16).toUpper() + QStringLiteral(")");
    facts.firstFailure = text;
  }
  facts.finished = job.finishedAt();
  facts.previousBackup = job.previousBackup();
  // Asked whatever the state, so building the facts can take as long as volumeName() waits.
  facts.volume = volumeName(job);
  return facts;
}

std::int64_t TransferJobTexts::failedCount(const TransferJob &job) {
  const JobSnapshot &snapshot = job.snapshot();
  if (snapshot.state == JobTextsState::failed)
    return std::max<std::int64_t>(snapshot.progress.filesTotal - snapshot.progress.filesDone, 1);
  return std::int64_t(job.report().transfer.failed.size());
}

bool TransferJobTexts::hasProblems(const TransferJob &job) {
  const JobSnapshot &snapshot = job.snapshot();
  if (snapshot.state == JobTextsState::failed)
    return !job.waiting();
  if (snapshot.state == JobTextsState::completed)
    return !job.report().transfer.failed.empty() || !job.refused().isEmpty() ||
           job.report().transfer.historyProblem.has_value();
  return false;
}

bool TransferJobTexts::copiedNothing(const TransferJob &job) {
  // True for a copy whose files were all skipped or that found none. Failed or refused items make
  // it false, because then there is a problem to show instead.
  return job.snapshot().state == JobTextsState::completed && jobTextsIsCopy(job) && !hasProblems(job) &&
         job.report().copied == 0;
}

} // namespace vantorell
