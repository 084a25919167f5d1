/*
 * Feeds a TransferJob made-up snapshots and checks what the record works out from them: running or
 * not, speed, finish time, the parsed report and the signals sent. Time comes from a FakeClock
 * created ahead of the job, so samples, stamps and sleeps move only when a test advances it. A
 * test moves the clock first and updates second, since a snapshot is measured at the moment it
 * arrives. The later tests cover handlers: progress handlers that run inside update(), finish
 * handlers that the caller takes out and runs, and the sleep that drops a stale speed.
 */
#include "model/jobs/TransferJob.h"

#include "support/FakeClock.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace vantorell {
namespace {

using namespace std::chrono_literals;
using State = JobSnapshot::State;
using testing::FakeClock;

// The two ids differ on purpose: 7 is what job.id() answers, while 42 is the id its snapshots
// carry, so mixing them up fails a test.
TransferJob::Fixed fixed() {
  TransferJob::Fixed fixed;
  fixed.id = 7;
  fixed.coreId = 42;
  fixed.lane = TransferJob::Lane::up;
  fixed.direction = TransferJob::Direction::toPhone;
  fixed.phoneId = "usb-1-4";
  fixed.phoneName = "Pixel 8 Pro";
  fixed.phoneKey = "Google|Pixel 8 Pro|3A1";
  fixed.destinationLabel = "Pixel 8 Pro › Music";
  fixed.noun = "file";
  fixed.request = UploadRequest{{"/tmp/a.txt"}, 65537, "/Music"};
  return fixed;
}

// The id matches coreId in fixed(). State and bytes are the parts that vary, so two calls with the
// same arguments give equal snapshots, which the test of real changes relies on.
JobSnapshot snapshot(State state, std::int64_t bytesDone = 0) {
  JobSnapshot snapshot;
  snapshot.id = 42;
  snapshot.state = state;
  snapshot.progress.bytesDone = bytesDone;
  snapshot.progress.bytesTotal = 100'000;
  return snapshot;
}

TEST(TransferJob, StartsQueuedWithNothingMeasured) {
  FakeClock clock;
  const TransferJob job(fixed());
  EXPECT_EQ(job.id(), 7u);
  EXPECT_EQ(job.phoneKey(), "Google|Pixel 8 Pro|3A1");
  EXPECT_EQ(job.request(), JobRequest(UploadRequest{{"/tmp/a.txt"}, 65537, "/Music"}));
  // A fresh job holds a default snapshot except for the id, which it takes from coreId; the whole
  // snapshot is compared, so another field set at the start would show.
  JobSnapshot first;
  first.id = 42;
  EXPECT_EQ(job.snapshot(), first);
  // The clock has not been advanced since the job was made, so the start can be compared exactly.
  EXPECT_EQ(job.startedAt(), clock.wallNow());
  EXPECT_TRUE(job.running());
  EXPECT_FALSE(job.speed() || job.finishedAt() || job.waiting() || job.previousBackup() || job.onProgress());
  EXPECT_FALSE(job.reveal() || job.addToPhotos() || job.hidden());
  EXPECT_TRUE(job.refused().isEmpty() && job.samples().empty() && job.onFinish().empty());
}

TEST(TransferJob, RunningWhileQueuedRunningOrPaused) {
  FakeClock clock;
  const std::pair<State, bool> cases[] = {{State::queued, true},     {State::running, true}, {State::paused, true},
                                          {State::completed, false}, {State::failed, false}, {State::cancelled, false}};
  for (const auto &[state, running] : cases) {
    TransferJob job(fixed());
    job.update(snapshot(state));
    EXPECT_EQ(job.running(), running) << int(state);
  }
  // Waiting is kept beside the snapshot and does not alter its state: the job stays failed, and
  // running() answers from that.
  TransferJob waiting(fixed());
  waiting.update(snapshot(State::failed));
  waiting.setWaiting(TransferJob::Waiting::unplugged);
  EXPECT_FALSE(waiting.running()) << "a backup waiting for its phone is not running";
}

// The speed over the samples of the last five seconds, once they span more
// than half a second.
TEST(TransferJob, SpeedFollowsTheSlidingWindow) {
  // most - least is 2^64 - 1, which overflows a signed 64-bit subtraction. Taken as doubles it
  // rounds to 2^64, written in the last scenario as 2.0 * 9223372036854775808.0.
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // One advance of the clock followed by one update. An empty speed means the job must show none
  // after the step, which is not the same as a speed of 0.
  struct Step {
    std::chrono::milliseconds after; // since the step before
    State state;
    std::int64_t bytes;
    std::optional<double> speed; // after the step
  };
  struct Scenario {
    const char *name;
    std::vector<Step> steps;
  };
  // Speed is the bytes between the oldest and newest kept samples over the time between them. In
  // the first scenario 300 ms is too short, then 1200 bytes over 0.6 s give 2000. At 5.01 s the
  // first sample is dropped, leaving 10,000 - 1000 bytes over 4.01 s. After the pause, 5000 is a
  // lone sample and the old 1000 stays; 600 ms later 6200 - 5000 over 0.6 s gives 2000.
  const Scenario scenarios[] = {
      {"measured once the window spans more than half a second",
       {{0ms, State::running, 0, {}}, {300ms, State::running, 300, {}}, {300ms, State::running, 1200, 2000}}},
      {"exactly half a second is not enough", {{0ms, State::running, 0, {}}, {500ms, State::running, 500, {}}}},
      {"a sample exactly five seconds old stays",
       {{0ms, State::running, 0, {}}, {1s, State::running, 1000, 1000}, {4s, State::running, 10'000, 2000}}},
      {"a sample 5.01 seconds old goes",
       {{0ms, State::running, 0, {}}, {1s, State::running, 1000, 1000}, {4010ms, State::running, 10'000, 9000 / 4.01}}},
      {"a pause empties the samples and keeps the speed",
       {{0ms, State::running, 0, {}},
        {1s, State::running, 1000, 1000},
        {1s, State::paused, 1000, 1000},
        {1s, State::running, 5000, 1000},
        {600ms, State::running, 6200, 2000}}},
      {"so does a queued snapshot",
       {{0ms, State::running, 0, {}},
        {1s, State::running, 4000, 4000},
        {0ms, State::queued, 0, 4000},
        {1s, State::running, 0, 4000},
        {1s, State::running, 500, 500}}},
      {"a finished snapshot keeps the last speed",
       {{0ms, State::running, 0, {}}, {2s, State::running, 3000, 1500}, {1s, State::completed, 9000, 1500}}},
      {"counts too far apart for a 64-bit difference",
       {{0ms, State::running, least, {}}, {1s, State::running, most, 2.0 * 9223372036854775808.0}}},
  };
  for (const Scenario &scenario : scenarios) {
    // A new clock and job for each scenario, so no sample or kept speed leaks from one into the
    // next.
    FakeClock clock;
    TransferJob job(fixed());
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step &step = scenario.steps[i];
      // The clock moves before the update, so the sample bears the time at the end of the step.
      clock.advance(step.after);
      job.update(snapshot(step.state, step.bytes));
      // An ASSERT, because the comparison below dereferences the job's speed and must not be
      // reached when it is empty.
      ASSERT_EQ(job.speed().has_value(), step.speed.has_value()) << scenario.name << ", step " << i;
      if (step.speed) {
        EXPECT_DOUBLE_EQ(*job.speed(), *step.speed) << scenario.name << ", step " << i;
      }
    }
  }
}

TEST(TransferJob, FinishedAtIsStampedOnEachPassageToFinished) {
  FakeClock clock;
  TransferJob job(fixed());
  QSignalSpy stamps(&job, &TransferJob::finishedAtChanged);
  job.update(snapshot(State::running));
  clock.advance(3s);
  // Read before the update; the clock stands still in between, so the stamp must equal it to the
  // tick.
  const QDateTime ended = clock.wallNow();
  job.update(snapshot(State::failed));
  EXPECT_EQ(job.finishedAt(), ended);
  clock.advance(3s);
  // Three seconds on, an equal snapshot and then another finished state: going from failed to
  // cancelled is no new ending, so the first stamp stays.
  job.update(snapshot(State::failed));
  job.update(snapshot(State::cancelled));
  EXPECT_EQ(job.finishedAt(), ended) << "a second finished snapshot does not move it";
  EXPECT_EQ(stamps.count(), 1);

  // A waiting backup sent again ends a second time.
  job.update(snapshot(State::queued));
  // The clock moves so that the second stamp differs from the first. The count of 2 below also
  // shows that going back to queued sent no finishedAtChanged of its own.
  clock.advance(1s);
  job.update(snapshot(State::completed));
  EXPECT_EQ(job.finishedAt(), clock.wallNow());
  EXPECT_EQ(stamps.count(), 2);
}

TEST(TransferJob, ObserversHearOnlyRealChanges) {
  FakeClock clock;
  TransferJob job(fixed());
  QSignalSpy snapshots(&job, &TransferJob::snapshotChanged);
  QSignalSpy speeds(&job, &TransferJob::speedChanged);
  QSignalSpy flags(&job, &TransferJob::revealChanged);
  QSignalSpy refused(&job, &TransferJob::refusedChanged);
  QSignalSpy waiting(&job, &TransferJob::waitingChanged);
  QSignalSpy previous(&job, &TransferJob::previousBackupChanged);

  // Four updates, three signals: the second snapshot equals the first and is dropped. The speed is
  // 1000 bytes over 1 s, then 2000 over 2 s, the same 1000, so it is announced once.
  job.update(snapshot(State::running, 0));
  job.update(snapshot(State::running, 0));
  clock.advance(1s);
  job.update(snapshot(State::running, 1000));
  clock.advance(1s);
  job.update(snapshot(State::running, 2000)); // the same speed again
  EXPECT_EQ(snapshots.count(), 3);
  EXPECT_EQ(speeds.count(), 1);

  // The second round sets the values already held and must stay silent. Waiting then goes from
  // locked to unplugged to none, which makes three changes with the first.
  for (int i = 0; i < 2; ++i) {
    job.setReveal(true);
    job.setRefused({"big.mkv"});
    job.setWaiting(TransferJob::Waiting::locked);
    job.setPreviousBackup(QDateTime(QDate(2024, 4, 1), QTime(9, 30), Qt::UTC));
  }
  job.setWaiting(TransferJob::Waiting::unplugged);
  job.setWaiting(std::nullopt);
  EXPECT_EQ(flags.count(), 1);
  EXPECT_EQ(refused.count(), 1);
  EXPECT_EQ(waiting.count(), 3);
  EXPECT_EQ(previous.count(), 1);
}

TEST(TransferJob, OnProgressSeesTheStoredSnapshot) {
  FakeClock clock;
  auto job = std::make_shared<TransferJob>(fixed());
  std::vector<JobSnapshot> seen;
  // The handler is stored in the job, so capturing the shared pointer itself would make the job
  // own itself and never be freed.
  const std::weak_ptr<TransferJob> weak = job;
  job->setOnProgress([weak, &seen](const JobSnapshot &given) {
    const auto held = weak.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->snapshot(), given);
    seen.push_back(given);
  });
  // The handler runs inside update(), for a progress step and for the finishing snapshot alike,
  // and by then snapshot() already returns the new value.
  job->update(snapshot(State::running, 10));
  job->update(snapshot(State::completed, 20));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].progress.bytesDone, 20);
}

TEST(TransferJob, AHandlerMayReplaceItselfOrLetTheRecordGo) {
  FakeClock clock;
  auto job = std::make_shared<TransferJob>(fixed());
  int calls = 0;
  // The handler replaces itself while it is running. If the stored function were called in place,
  // this would destroy the lambda in the middle of its own call.
  job->setOnProgress([&job, &calls](const JobSnapshot &) {
    ++calls;
    // The second handler drops the last reference from inside update(), so update() may not touch
    // a job that has been freed by then. The job is captured by reference so that reset() empties
    // the test's own pointer.
    job->setOnProgress([&job, &calls](const JobSnapshot &) {
      ++calls;
      job.reset(); // the owner lets go of its last reference
    });
  });
  job->update(snapshot(State::running));
  ASSERT_TRUE(job);
  job->update(snapshot(State::completed));
  EXPECT_FALSE(job);
  EXPECT_EQ(calls, 2);
}

// The report is parsed when a snapshot brings another one, not on each read
// nor when only the progress moves; observers already find it parsed.
TEST(TransferJob, TheReportIsParsedOncePerSnapshotThatBringsIt) {
  FakeClock clock;
  TransferJob job(fixed());
  EXPECT_TRUE(job.report().transfer.files.empty());
  JobSnapshot done = snapshot(State::completed, 30);
  // Three rows count as copied: two say so, and the one without an outcome is taken as copied too.
  // Their sizes are 10, 5 and 0, hence 15; the 20 of the skipped row is left out.
  const Json files = Json::array(
      {{{"source", "/a:b"}, {"destination", "/m/a_b"}, {"bytes", 10}, {"outcome", "copied"}, {"original_name", "a:b"}},
       {{"source", "/c"}, {"destination", "/m/c"}, {"bytes", 20}, {"outcome", "skipped"}},
       {{"source", "/d"}, {"destination", "/m/d"}, {"bytes", 5}, {"outcome", "copied"}, {"removed", true}},
       {{"source", "/e"}, {"destination", "/m/e"}, {"bytes", "many"}}});
  // Here "failed" is a number where a list belongs; it is read as no failures and the rest of the
  // report still counts.
  done.report = Decoder::read<JSONValue>(Json{{"files", files}, {"failed", 3}});
  std::int64_t copiedSeen = -1;
  // The slot reads the report while the signal is being sent, so a job that parsed later would
  // show the old count. Starting at -1 tells a slot that never ran from a count of 0.
  QObject::connect(&job, &TransferJob::snapshotChanged, &job, [&] { copiedSeen = job.report().copied; });
  job.update(done);
  const TransferJob::Report *parsed = &job.report();
  EXPECT_EQ(copiedSeen, 3);
  EXPECT_EQ(parsed->copiedBytes, 15); // a mistyped size counts 0
  EXPECT_EQ(parsed->removed, 1);
  EXPECT_EQ(parsed->transfer.failed.size(), 0u);
  EXPECT_EQ(parsed->renameNote, QStringLiteral("1 name was changed: the phone doesn't allow ‘:’ in names"));

  // Progress differs, so the job takes this as a change, but the report is equal and the one
  // already parsed must stay in place.
  JobSnapshot later = done;
  later.progress.filesDone = 4;
  job.update(later);
  EXPECT_EQ(&job.report(), parsed);
  // A snapshot without a report clears the parsed one, so counts from an earlier report do not
  // linger.
  later.report.reset();
  job.update(later);
  EXPECT_EQ(job.report().copied, 0);
}

TEST(TransferJob, FinishHandlersAreTakenInTheOrderAdded) {
  FakeClock clock;
  TransferJob job(fixed());
  std::vector<int> order;
  job.addOnFinish([&order](const JobSnapshot &) { order.push_back(1); });
  job.addOnFinish([&order](const JobSnapshot &) { order.push_back(2); });
  // takeOnFinish() hands the handlers over and leaves the job's list empty, so a second taking
  // cannot run them again; calling them is up to the taker.
  for (const auto &handler : job.takeOnFinish())
    handler(job.snapshot());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(job.onFinish().empty());
}

// A running job that hears nothing for the speed window (a phone that stopped
// answering) shows no speed, and so no time left, rather than the last one;
// a pause keeps its speed however long it lasts, and the next progress is
// measured afresh.
TEST(TransferJob, ARunningJobThatHearsNothingForTheWindowLosesItsSpeed) {
  FakeClock clock;
  // Turns the event loop until the due sleeps have answered.
  const auto pass = [&](std::chrono::milliseconds by) {
    clock.advance(by);
    vantorell::testing::settle();
  };
  {
    TransferJob job(fixed());
    job.update(snapshot(State::running, 0));
    pass(1s);
    job.update(snapshot(State::running, 1000));
    ASSERT_TRUE(job.speed());
    // The last snapshot came at 1 s, so 5.9 s is still inside the window. The next one restarts
    // the count at 5.9 s: 10.8 s is 4.9 s later and keeps the speed, 11 s is 5.1 s later and loses
    // it.
    pass(4900ms);
    EXPECT_TRUE(job.speed()) << "within the window since the last snapshot";
    job.update(snapshot(State::running, 1000));
    pass(4900ms);
    EXPECT_TRUE(job.speed()) << "a snapshot without new bytes is still heard";
    pass(200ms);
    EXPECT_FALSE(job.speed());
    EXPECT_TRUE(job.samples().empty());
    EXPECT_EQ(clock.sleepers(), 0) << "the watch ends with the speed";

    // The samples were emptied with the speed, so this is a first sample again: 3000 - 1000 bytes
    // over 1 s gives 2000.
    job.update(snapshot(State::running, 1000));
    pass(1s);
    job.update(snapshot(State::running, 3000));
    ASSERT_TRUE(job.speed());
    EXPECT_DOUBLE_EQ(*job.speed(), 2000) << "measured afresh, not over the silence";
  }
  {
    TransferJob paused(fixed());
    paused.update(snapshot(State::running, 0));
    pass(1s);
    paused.update(snapshot(State::running, 1000));
    // Paused before the long wait, so the silence that follows is not counted against the speed.
    paused.update(snapshot(State::paused, 1000));
    pass(60s);
    EXPECT_TRUE(paused.speed()) << "a pause keeps the last speed";
  }
  // Both jobs are gone by now, and neither may leave a sleep pending on the clock.
  EXPECT_EQ(clock.sleepers(), 0);
}

} // namespace
} // namespace vantorell
