/*
 * Turns a job's current snapshot into the fields of a notice card. An active job gets a running
 * card with cancel, and once past scanning or waiting also pause, progress and a counted title; an
 * ended job gets a symbol, a tone and, where there is something to explain, the longer detail.
 * Small helpers turn the progress counters into number, percent and fraction, and all of them cope
 * with totals that are not known yet. Nothing is kept between calls, so a card is as current as
 * the snapshot it was made from.
 */
#include "model/notices/TransferJobCards.h"

#include "model/jobs/TransferJobTexts.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include <QLocale>

#include <algorithm>

namespace vantorell {

namespace {

using JobCardState = JobSnapshot::State;
using JobCardDirection = TransferJob::Direction;

const QString jobCardWarning = QStringLiteral("exclamationmark.triangle.fill");

QString jobCardNumber(std::int64_t number) { return sentenceLocale().toString(qlonglong(number)); }

bool jobCardActive(JobCardState state) {
  return state == JobCardState::queued || state == JobCardState::running || state == JobCardState::paused;
}

bool jobCardScanning(const JobSnapshot &snapshot) {
  return snapshot.progress.phase && *snapshot.progress.phase == QStringLiteral("scanning");
}

bool jobCardIsCopy(const TransferJob &job) {
  return job.direction() == JobCardDirection::toComputer || job.direction() == JobCardDirection::toPhone;
}

// The fraction a card shows: bytes when their total is known, else files.
std::optional<std::pair<std::int64_t, std::int64_t>> jobCardFractionParts(const TransferProgress &progress) {
  // A known byte total wins over the file count: 30 of 120 bytes with 1 of 2 files gives 30/120,
  // not 1/2. Both branches require a total above zero, which the division in jobCardFraction
  // relies on.
  if (progress.bytesTotal > 0)
    return std::pair{progress.bytesDone, progress.bytesTotal};
  if (progress.filesTotal >= 1)
    return std::pair{progress.filesDone, progress.filesTotal};
  return std::nullopt;
}

// The separator is part of the result, so callers append it unconditionally; without a total or a
// percent the title simply ends earlier.
QString jobCardPercent(const TransferProgress &progress) {
  const auto parts = jobCardFractionParts(progress);
  if (!parts)
    return {};
  const auto percent = TransferJobTexts::wholePercent(parts->first, parts->second);
  return percent ? QStringLiteral(" · ") + QString::number(*percent) + QStringLiteral(" %") : QString();
}

std::optional<double> jobCardFraction(const TransferProgress &progress) {
  const auto parts = jobCardFractionParts(progress);
  if (!parts)
    return std::nullopt;
  return double(parts->first) / double(parts->second);
}

// The number of the file being worked on, counted from one. With 3 of 10 done it is 4; with 10 of
// 10 done the cap keeps it at 10; before anything is counted (0 of 0) the inner max makes it 1.
std::int64_t jobCardCurrentNumber(const TransferProgress &progress) {
  return std::min(progress.filesDone + 1, std::max<std::int64_t>(progress.filesTotal, 1));
}

} // namespace

ToastItem TransferJobCards::card(const TransferJob &job) {
  const JobSnapshot &snapshot = job.snapshot();
  const TransferProgress &progress = snapshot.progress;
  const bool backup = job.direction() == JobCardDirection::backup;
  ToastItem item;
  // Built from the job's id alone, so cards made later for the same job carry the same id.
  item.id = QStringLiteral("job:") + QString::number(job.id());
  item.canShow = true;
  item.showTitle = QStringLiteral("Show");
  if (jobCardActive(snapshot.state)) {
    const bool paused = snapshot.state == JobCardState::paused;
    item.tone = ToastTone::running;
    item.canCancel = true;
    // Returns before paused, canPause and progress are assigned, so a scanning backup keeps
    // ToastItem's defaults for them. The spoken title leaves out the running count and so does not
    // change as the count grows.
    if (backup && jobCardScanning(snapshot)) {
      item.symbol = QStringLiteral("clock.arrow.circlepath");
      item.title = QStringLiteral("Looking for new files on ") + job.shownPhoneName() + QStringLiteral("… ") +
                   jobCardNumber(progress.filesTotal) + QStringLiteral(" checked");
      item.spokenTitle = QStringLiteral("Looking for new files on ") + job.shownPhoneName();
      return item;
    }
    switch (job.direction()) {
    case JobCardDirection::toPhone: item.symbol = QStringLiteral("arrow.up.to.line"); break;
    case JobCardDirection::importNew: item.symbol = QStringLiteral("square.and.arrow.down.on.square"); break;
    case JobCardDirection::backup:
    case JobCardDirection::backupScan: item.symbol = QStringLiteral("clock.arrow.circlepath"); break;
    default: item.symbol = QStringLiteral("arrow.down.to.line"); break;
    }
    // A queued backup does not stop here: it goes on to the counted title below.
    if (!backup && snapshot.state == JobCardState::queued) {
      // Waiting its turn: it says so, as its row does, and has nothing to
      // count or pause yet.
      item.title = TransferJobTexts::title(job);
      item.detail = TransferJobTexts::detail(job);
      return item;
    }
    item.paused = paused;
    item.canPause = true;
    item.detail = paused ? QStringLiteral("Paused") : ShownText::name(progress.current);
    item.progress = jobCardFraction(progress);
    const QString counted = jobCardNumber(jobCardCurrentNumber(progress)) + QStringLiteral(" of ");
    if (backup) {
      const QString files = countPhrase(progress.filesTotal, QStringLiteral("file"));
      item.title = QStringLiteral("Backing up ") + counted + files + jobCardPercent(progress);
      item.spokenTitle =
          progress.filesTotal >= 1 ? QStringLiteral("Backing up ") + files : QStringLiteral("Backing up");
    } else {
      const QString doing =
          job.direction() == JobCardDirection::importNew ? QStringLiteral("Importing ") : QStringLiteral("Copying ");
      const QString files = countPhrase(progress.filesTotal, job.noun());
      item.title = doing + counted + files + QStringLiteral(" to ") + job.destinationLabel() + jobCardPercent(progress);
      // Before the core has counted the files, none are named.
      item.spokenTitle = doing + (progress.filesTotal >= 1 ? files + QStringLiteral(" to ") : QStringLiteral("to ")) +
                         job.destinationLabel();
    }
    return item;
  }
  // From here on the job has ended; its title comes from TransferJobTexts whatever the outcome.
  item.title = TransferJobTexts::title(job);
  const auto longDetail = TransferJobTexts::detail(job);
  switch (snapshot.state) {
  case JobCardState::completed:
    // Problems are tested before "copied nothing", so a job with both gets the warning symbol
    // rather than the plain information one.
    if (TransferJobTexts::hasProblems(job)) {
      item.symbol = jobCardWarning;
      item.tone = ToastTone::failure;
      item.detail = longDetail;
    } else if (TransferJobTexts::copiedNothing(job)) {
      // Every file was skipped, or there was none: no success to show, and
      // the reason stays.
      item.symbol = QStringLiteral("info.circle");
      item.tone = ToastTone::failure;
      item.detail = longDetail;
    } else {
      item.symbol = QStringLiteral("checkmark.circle.fill");
      item.tone = ToastTone::success;
      // A backup says where it went; a copy or an import that deleted its
      // files from the phone says so.
      if (backup || job.report().removed >= 1)
        item.detail = longDetail;
      // A copy that met names already taken says what it did with them.
      const TransferReport &report = job.report().transfer;
      // Needed besides the test above because a copy that removed nothing can still have renamed,
      // replaced or skipped files; one such file is enough.
      if (jobCardIsCopy(job) && std::any_of(report.files.begin(), report.files.end(), [](const auto &file) {
            return file.outcome == QStringLiteral("renamed") || file.outcome == QStringLiteral("replaced") ||
                   file.outcome == QStringLiteral("skipped");
          }))
        item.detail = longDetail;
    }
    if (backup)
      item.showTitle = QStringLiteral("Show in File Manager");
    break;
  case JobCardState::failed:
    item.tone = ToastTone::failure;
    item.detail = longDetail;
    // A failed backup that is still waiting keeps the backup clock instead of the warning, and
    // stays cancellable; once nothing is waiting, there is nothing to cancel.
    item.symbol = backup && job.waiting() ? QStringLiteral("clock.arrow.circlepath") : jobCardWarning;
    if (backup) {
      item.canShow = false;
      item.canCancel = job.waiting().has_value();
    }
    break;
  // Takes the states that are neither active, completed nor failed. The count of finished files
  // decides the tone for a backup only.
  default:
    item.symbol = QStringLiteral("xmark.circle");
    // A stopped backup that copied nothing has no success to show.
    item.tone = backup && progress.filesDone == 0 ? ToastTone::failure : ToastTone::success;
    if (backup) {
      item.detail = longDetail;
      item.showTitle = QStringLiteral("Show in File Manager");
    }
    break;
  }
  return item;
}

// The limit counts cards made, not jobs looked at: null and hidden entries are passed over without
// using a place. With seven jobs of which the first two are hidden, the other five all get cards.
// The input order is kept, so the caller decides which jobs come first.
std::vector<ToastItem> TransferJobCards::cards(const std::vector<std::shared_ptr<TransferJob>> &jobs) {
  std::vector<ToastItem> items;
  for (const auto &job : jobs) {
    if (items.size() == 5)
      break;
    if (job && !job->hidden())
      items.push_back(card(*job));
  }
  return items;
}

} // namespace vantorell
