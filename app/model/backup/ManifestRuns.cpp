/*
 * Converts manifest runs into record terms, passing their times through one clamp so that the
 * stored form can hold them.
 */
#include "model/backup/ManifestRuns.h"

#include "model/backuprules/SaturatingNumber.h"

#include <algorithm>

namespace vantorell {

QDateTime ManifestRuns::time(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(std::clamp<std::int64_t>(seconds, -kTimeLimit, kTimeLimit), Qt::UTC);
}

// Copied and unchanged files both count as done: 3 copied and 7 unchanged give 10 files.
BackupRecord::LastRun ManifestRuns::lastRun(const BackupManifest::Run &run) {
  return BackupRecord::LastRun{time(run.finished), run.state, saturatingSum(run.copied, run.unchanged),
                               run.foundBytes,     run.found, run.foundBytes,
                               run.failedCount};
}

// Searches from the back, so runs must be listed oldest first.
std::optional<QDateTime> ManifestRuns::lastCompleted(const BackupManifest &manifest) {
  for (auto run = manifest.runs.rbegin(); run != manifest.runs.rend(); ++run)
    if (run->state == QLatin1String("completed"))
      return time(run->finished);
  return std::nullopt;
}

} // namespace vantorell
