/*
 * Puts a feed of the test's own in place of the installed one for as long as it lives, and builds
 * the jobs it lists. makeTransfersJob turns a JobSpec into a job with its snapshot already set;
 * add or setJobs then puts it in the list and emits the signals a view listens to. isRunning and
 * fraction are worked out from that list on each call. Actions a view sends back leave at most a
 * text in calls: the jobs and the list stay as they were.
 */
#pragma once
// The transfers views' tests share: a job feed whose jobs the test builds
// with given snapshots and whose actions it records, and a phone center
// with a window model over the simulated phone. Nothing animates.

#include "model/browser/BrowserModelSupport.h"

#include "model/jobs/TransferJob.h"
#include "views/transfers/TransfersFeed.h"

#include "support/FakeReducedMotion.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vantorell::testing {

// Feeds nest: one made while another is installed must be destroyed first, as each puts back the
// one it found.
class RecordingTransfersFeed final : public TransfersFeed {
public:
  // m_previous is declared last, so the list, the flag and the calls are already constructed when
  // install gets this feed.
  RecordingTransfersFeed() : m_previous(TransfersFeed::install(this)) {}
  ~RecordingTransfersFeed() override { TransfersFeed::install(m_previous); }

  const std::vector<JobPtr> &jobs() const override { return listed; }
  bool everStarted() const override { return started; }
  // A running backup scan doesn't count here, while a hidden job does; fraction draws the line the
  // other way round.
  bool isRunning() const override {
    return std::any_of(listed.begin(), listed.end(), [](const JobPtr &job) {
      return job->running() && job->direction() != TransferJob::Direction::backupScan;
    });
  }
  // Weighs jobs by bytes, not equally: 10 of 100 running and 50 of 300 paused give 60 / 400 =
  // 0.15. No value means no visible job is running or paused.
  std::optional<double> fraction() const override {
    bool any = false;
    double done = 0, total = 0;
    for (const JobPtr &job : listed) {
      const auto state = job->snapshot().state;
      if (job->hidden() || (state != JobSnapshot::State::running && state != JobSnapshot::State::paused))
        continue;
      any = true;
      done += double(job->snapshot().progress.bytesDone);
      total += double(job->snapshot().progress.bytesTotal);
    }
    if (!any)
      return std::nullopt;
    // Jobs whose totals are still 0 give 0.0 instead of a division by zero.
    return total < 1 ? 0.0 : done / total;
  }
  void cancel(TransferJob &job) override { calls << QStringLiteral("cancel %1").arg(job.id()); }
  // As with no phone attached: nothing.
  void pauseOrResume(const TransferJob &, bool) override {}
  void retry(const JobPtr &job) override { calls << QStringLiteral("retry %1").arg(job->id()); }
  void show(const TransferJob &job) override { calls << QStringLiteral("show %1").arg(job.id()); }
  void clearFinished() override { calls << QStringLiteral("clear"); }

  // Lists `job` at the front, as the center lists a new job.
  void add(const JobPtr &job) {
    listed.insert(listed.begin(), job);
    // A hidden job never sets the flag. The first visible one does, and everStartedChanged then
    // goes out before jobsChanged, with the job already listed.
    if (!job->hidden() && !started) {
      started = true;
      Q_EMIT everStartedChanged();
    }
    Q_EMIT jobsChanged();
  }
  // Leaves started alone, so a test that needs everStarted must use add or set the flag itself.
  void setJobs(std::vector<JobPtr> jobs) {
    listed = std::move(jobs);
    Q_EMIT jobsChanged();
  }

  // Open to tests, but a direct change emits no signal.
  std::vector<JobPtr> listed;
  bool started = false;
  QStringList calls;

private:
  TransfersFeed *m_previous;
};

// What a test job starts as.
struct JobSpec {
  TransferJob::Direction direction = TransferJob::Direction::toComputer;
  JobSnapshot::State state = JobSnapshot::State::running;
  // These counts fill only the progress; the report's files come from copied, failed and skipped,
  // and nothing makes the two agree.
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::optional<QString> phase = std::nullopt;
  // Any value, 0 included, gives the snapshot an error; the state stays as given above.
  std::optional<std::int64_t> errorCode = std::nullopt;
  int copied = 0;  // files reported copied
  int failed = 0;  // files reported failed
  int skipped = 0; // files reported skipped
  std::optional<TransferJob::Waiting> waiting = std::nullopt;
  std::optional<QUrl> destination = QUrl::fromLocalFile(QStringLiteral("/tmp"));
  QString phoneId = QStringLiteral("mock-1");
};

inline std::shared_ptr<TransferJob> makeTransfersJob(std::uint64_t id, const JobSpec &spec) {
  TransferJob::Fixed fixed;
  fixed.id = id;
  // Kept apart from id so that mixing the two up shows: job 1 has core id 101, which its snapshot
  // must carry too.
  fixed.coreId = id + 100;
  fixed.direction = spec.direction;
  fixed.lane = spec.direction == TransferJob::Direction::toPhone      ? TransferJob::Lane::up
               : spec.direction == TransferJob::Direction::backupScan ? TransferJob::Lane::scan
                                                                      : TransferJob::Lane::down;
  fixed.phoneId = spec.phoneId;
  fixed.phoneName = QStringLiteral("Test Phone");
  fixed.phoneKey = QStringLiteral("Maker|Test Phone|");
  fixed.destinationLabel = QStringLiteral("~/Downloads");
  fixed.destination = spec.destination;
  fixed.noun = QStringLiteral("file");
  auto job = std::make_shared<TransferJob>(std::move(fixed));
  JobSnapshot snapshot;
  snapshot.id = id + 100;
  snapshot.state = spec.state;
  snapshot.progress.filesDone = spec.filesDone;
  snapshot.progress.filesTotal = spec.filesTotal;
  snapshot.progress.bytesDone = spec.bytesDone;
  snapshot.progress.bytesTotal = spec.bytesTotal;
  snapshot.progress.phase = spec.phase;
  if (spec.errorCode)
    snapshot.error = PhoneError(*spec.errorCode, QStringLiteral("error"), QStringLiteral("It went wrong"));
  // With all three counts at 0 the snapshot keeps its default report.
  if (spec.copied || spec.failed || spec.skipped) {
    // Skipped files share this list with the copied ones, told apart by outcome, while failures
    // have their own: copied 2, skipped 1, failed 1 gives c0, c1, s0 here and f0 in failed.
    Json files = Json::array();
    for (int i = 0; i < spec.copied; ++i)
      files.push_back(
          {{"source", "/DCIM/c" + std::to_string(i)}, {"destination", "/tmp/c"}, {"bytes", 1}, {"outcome", "copied"}});
    for (int i = 0; i < spec.skipped; ++i)
      files.push_back(
          {{"source", "/DCIM/s" + std::to_string(i)}, {"destination", "/tmp/s"}, {"bytes", 1}, {"outcome", "skipped"}});
    Json failed = Json::array();
    for (int i = 0; i < spec.failed; ++i)
      failed.push_back({{"source", "/DCIM/f" + std::to_string(i)}, {"error", {{"message", "Bad"}}}});
    snapshot.report = JsonRead<JSONValue>::read(Json{{"files", files}, {"failed", failed}});
  }
  job->setSnapshot(snapshot);
  if (spec.waiting)
    job->setWaiting(spec.waiting);
  return job;
}

} // namespace vantorell::testing
