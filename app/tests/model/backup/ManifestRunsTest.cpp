// A backup folder's manifest runs read as a backup record's last run and
// last completed backup.
#include "model/backup/ManifestRuns.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorell {
namespace {

// Sets just the two members the tests vary; the counts and byte totals stay at the defaults of
// BackupManifest::Run until a test assigns them.
BackupManifest::Run run(std::int64_t finished, const QString &state) {
  BackupManifest::Run made;
  made.finished = finished;
  made.state = state;
  return made;
}

TEST(ManifestRunsTest, TimesAreHeldToWhatARecordCanCarry) {
  // Out-of-range seconds are clamped to the nearer end of a symmetric range: limit + 1 reads as
  // limit, and the smallest 64-bit value as -limit.
  constexpr std::int64_t limit = 90'000'000'000;
  const struct {
    std::int64_t seconds;
    std::int64_t read;
  } cases[] = {
      {0, 0},
      {1'700'000'000, 1'700'000'000},
      {-1'700'000'000, -1'700'000'000},
      {limit, limit},
      {limit + 1, limit},
      {-limit - 1, -limit},
      {std::numeric_limits<std::int64_t>::max(), limit},
      {std::numeric_limits<std::int64_t>::min(), -limit},
  };
  for (const auto &c : cases) {
    const QDateTime time = ManifestRuns::time(c.seconds);
    EXPECT_EQ(time.toSecsSinceEpoch(), c.read) << c.seconds;
    // Checked apart from the seconds, because QDateTime compares instants and would hide a local
    // time.
    EXPECT_EQ(time.timeSpec(), Qt::UTC) << c.seconds;
  }
}

TEST(ManifestRunsTest, ARunBecomesTheLastRunOfARecord) {
  BackupManifest::Run last = run(1'700'000'000, QStringLiteral("stopped"));
  last.found = 40;
  last.foundBytes = 4'000;
  last.copied = 10;
  last.unchanged = 25;
  last.failedCount = 5;
  // Copied plus unchanged, 10 + 25, gives the 35 files; the 5 failed ones stay out of that sum,
  // and foundBytes fills both byte values.
  EXPECT_EQ(ManifestRuns::lastRun(last), (BackupRecord::LastRun{QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                                                                QStringLiteral("stopped"), 35, 4'000, 40, 4'000, 5}));
  // Copied plus unchanged never wraps.
  last.copied = std::numeric_limits<std::int64_t>::max();
  // unchanged is still 25 here, so a plain sum would overflow; the result stays at the maximum
  // instead.
  EXPECT_EQ(ManifestRuns::lastRun(last).files, std::numeric_limits<std::int64_t>::max());
}

TEST(ManifestRunsTest, TheLastCompletedRunIsTheLatestThatCompleted) {
  BackupManifest manifest;
  EXPECT_EQ(ManifestRuns::lastCompleted(manifest), std::nullopt);
  manifest.runs = {run(100, QStringLiteral("completed")), run(200, QStringLiteral("completed")),
                   run(300, QStringLiteral("cancelled")), run(400, QStringLiteral("stopped"))};
  // The run at 200 beats the one at 100, while the later runs at 300 and 400 don't count, since
  // their state isn't "completed".
  EXPECT_EQ(ManifestRuns::lastCompleted(manifest), QDateTime::fromSecsSinceEpoch(200, Qt::UTC));
  manifest.runs = {run(300, QStringLiteral("cancelled"))};
  EXPECT_EQ(ManifestRuns::lastCompleted(manifest), std::nullopt);
}

} // namespace
} // namespace vantorell
