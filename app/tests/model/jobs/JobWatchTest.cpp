// The one place that follows the jobs: it relays each listed job's changes,
// takes the list again when told, and follows the shared transfer center.
#include "model/jobs/JobWatch.h"

#include "model/jobs/TransferCenterInterface.h"

#include "support/FakeClock.h"
#include "support/FakeTransferCenter.h"

#include <gtest/gtest.h>

#include <QObject>

#include <optional>
#include <utility>
#include <vector>

namespace vantorell {
namespace {

using WatchChange = JobWatch::Change;

std::shared_ptr<TransferJob> watchedJob(std::uint64_t id) {
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.coreId = id;
  fixed.direction = TransferJob::Direction::toComputer;
  return std::make_shared<TransferJob>(std::move(fixed));
}

// What a watch said, in order: the job's id and the change, or 0 and
// nullopt for a change of the list.
struct WatchHeard {
  explicit WatchHeard(JobWatch &watch) {
    QObject::connect(&watch, &JobWatch::jobsChanged, &receiver, [this] { heard.emplace_back(0, std::nullopt); });
    QObject::connect(
        &watch, &JobWatch::jobChanged, &receiver,
        [this](const std::shared_ptr<TransferJob> &job, WatchChange change) { heard.emplace_back(job->id(), change); });
  }
  std::vector<std::pair<std::uint64_t, std::optional<WatchChange>>> heard;
  QObject receiver; // destroyed first, and the connections with it
};

TEST(JobWatch, RelaysEachListedJobsChangesAndFollowsTheList) {
  testing::FakeClock clock;
  std::vector<std::shared_ptr<TransferJob>> listed = {watchedJob(1)};
  JobWatch watch([&] { return listed; });
  WatchHeard said(watch);

  JobSnapshot running = listed[0]->snapshot();
  running.state = JobSnapshot::State::running;
  listed[0]->setSnapshot(running);
  listed[0]->setWaiting(TransferJob::Waiting::unplugged);
  listed[0]->setHidden(true);
  listed[0]->setSpeed(1000.0);
  using Heard = std::pair<std::uint64_t, std::optional<WatchChange>>;
  EXPECT_EQ(
      said.heard,
      (std::vector<Heard>{
          {1, WatchChange::snapshot}, {1, WatchChange::waiting}, {1, WatchChange::hidden}, {1, WatchChange::speed}}));

  // A job listed later is followed once the list is taken again; one that
  // left the list is not, though it lives on; each job is relayed once.
  said.heard.clear();
  const std::shared_ptr<TransferJob> gone = listed[0];
  listed = {watchedJob(2), watchedJob(3)};
  listed[0]->setHidden(true);
  EXPECT_TRUE(said.heard.empty());
  watch.follow();
  watch.follow();
  gone->setHidden(false);
  listed[0]->setHidden(false);
  listed[1]->setHidden(true);
  EXPECT_EQ(said.heard, (std::vector<Heard>{
                            {0, std::nullopt}, {0, std::nullopt}, {2, WatchChange::hidden}, {3, WatchChange::hidden}}));
}

// The shared watch follows the transfer center installed when it is asked
// for, and that center's list as it changes.
TEST(JobWatch, TheSharedWatchFollowsTheInstalledCenter) {
  testing::FakeClock clock;
  testing::FakeTransferCenter center;
  JobWatch &watch = JobWatch::shared();
  WatchHeard said(watch);
  center.setJobs({watchedJob(7)});
  center.list[0]->setHidden(true);
  using Heard = std::pair<std::uint64_t, std::optional<WatchChange>>;
  EXPECT_EQ(said.heard, (std::vector<Heard>{{0, std::nullopt}, {7, WatchChange::hidden}}));
}

} // namespace
} // namespace vantorell
