#pragma once
// How every place that shows a job words it: the transfer list, the notice
// cards (TransferJobCards), the notification at its end. Computed afresh from
// the job on each call, from the report the job parsed once when it took in
// its snapshot. Main thread only.

#include "bridge/TransferReport.h"
#include "model/backuprules/BackupRules.h"
#include "model/jobs/TransferJob.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class TransferJobTexts {
public:
  TransferJobTexts() = delete;

  // The job's one-line summary.
  static QString title(const TransferJob &job);
  // Its second line, if any.
  static std::optional<QString> detail(const TransferJob &job, const QDateTime &now = QDateTime::currentDateTime());
  // The facts a backup job hands to the backup texts; `holder` is the
  // message naming the application that keeps the phone busy, if one does.
  static BackupRules::JobFacts backupFacts(const TransferJob &job, const std::optional<QString> &holder);
  // The same with the shared phone center's holder.
  static BackupRules::JobFacts backupFacts(const TransferJob &job);
  // The message naming the application that holds the phone, while the
  // shared phone center's state is busy with an owner; none otherwise (and
  // before the shared phone center is made: it installs the answer).
  static std::optional<QString> phoneHolder();
  // Installs where phoneHolder() asks; the shared phone center installs its
  // own when it is made. Main thread.
  static void setPhoneHolder(std::function<std::optional<QString>()> holder);
  // The name of the disk the job writes to.
  static QString volumeName(const TransferJob &job);
  // Why an import could not save the history, in words that name its
  // folder: "the disk that holds ~/.local/share/Vantorell is full", or, of a
  // used-up quota, "your share of the disk that holds … is used up".
  static QString unsavedReason(const TransferReport::HistoryProblem &problem);
  // Which characters made names change on the way to the phone.
  static std::optional<QString> renameNote(const TransferReport &report);
  // The line saying how many of the names a copy or an import wrote into
  // `destination` (its files' names and the folders' it made) show here
  // otherwise than a file manager shows them (ShownText::disguised()); none
  // when there are none.
  static std::optional<QString> disguisedNote(const TransferReport &report, const QString &destination);
  static std::int64_t failedCount(const TransferJob &job);
  static bool hasProblems(const TransferJob &job);
  // A copy (to this computer or to the phone) that completed without a
  // problem and copied no file: every file was skipped, or there was none.
  // Its card and its row carry the same mark, "info.circle" in orange.
  static bool copiedNothing(const TransferJob &job);

  // ⌊done × 100 / total⌋, worked out exactly; none when total is below 1.
  static std::optional<std::int64_t> wholePercent(std::int64_t done, std::int64_t total);
};

} // namespace vantorell
