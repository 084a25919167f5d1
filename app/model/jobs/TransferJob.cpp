/*
 * Turns the snapshots handed to update() into state that observers can follow: the latest
 * snapshot, a speed in bytes per second, the finish time and a report parsed once. update()
 * measures first, stamps the end, stores the snapshot through setSnapshot() and calls the progress
 * handler last, so the handler sees a record that is already up to date. A detached coroutine,
 * watchSilence(), shares the samples, the time last heard and the watching flag with update() and
 * takes the speed away when a running job goes quiet. It holds the record through a QPointer, so
 * it does not keep the record alive.
 */
#include "model/jobs/TransferJob.h"

#include "model/backuprules/BackupScan.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/text/ShownText.h"
#include "task/Observable.h"
#include "task/Task.h"

#include <chrono>
#include <limits>

namespace vantorell {

namespace {

JobSnapshot firstSnapshot(std::uint64_t coreId) {
  JobSnapshot snapshot;
  snapshot.id = coreId;
  snapshot.state = JobSnapshot::State::queued;
  return snapshot;
}

// done - first in bytes, as a double. The difference is taken in whole
// numbers; only counts too far apart for that fall back to doubles.
double bytesBetween(std::int64_t first, std::int64_t done) {
  // Doubles lose single bytes above 2^53, so converting both counts first could blur a small
  // difference between two large ones. A first of -1 with done at the 64-bit maximum does overflow
  // and takes the double path.
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(done, first, &difference))
    return static_cast<double>(done) - static_cast<double>(first);
  return static_cast<double>(difference);
}

std::shared_ptr<const TransferJob::Report> readJobReport(const std::optional<JSONValue> &value,
                                                         TransferJob::Direction direction) {
  // One empty report is shared by the jobs that have none, so m_report is never null and report()
  // can dereference it unchecked.
  static const auto empty = std::make_shared<const TransferJob::Report>();
  if (!value)
    return empty;
  auto report = std::make_shared<TransferJob::Report>();
  report->transfer = TransferReport(value);
  for (const TransferReport::File &file : report->transfer.files) {
    // Renamed and replaced files count as copied too. Three files with the outcomes "renamed",
    // "skipped" and "replaced" give copied 2 and the bytes of those two.
    if (file.outcome != QLatin1String("skipped")) {
      ++report->copied;
      // A report may claim anything: the sum holds at the ends of its range.
      if (__builtin_add_overflow(report->copiedBytes, file.bytes, &report->copiedBytes))
        report->copiedBytes =
            file.bytes < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    if (file.removed)
      ++report->removed;
  }
  if (direction == TransferJob::Direction::backup || direction == TransferJob::Direction::backupScan)
    report->replaced = BackupScan(value).replaced;
  report->renameNote = TransferJobTexts::renameNote(report->transfer);
  return report;
}

} // namespace

// Wakes when the newest running snapshot is a speed window old; a job that
// is still running without hearing more since then loses its speed.
QCoro::Task<void> watchSilence(QPointer<TransferJob> job, CancelToken token) {
  // The record may go during a sleep, so the pointer is tested again on each round. A paused or
  // finished job ends the loop, as update() has then cleared m_lastHeard.
  while (job && job->m_lastHeard && job->m_snapshot.state == JobSnapshot::State::running) {
    // Snapshots don't restart the sleep; they only move the due time. With one at 10 s the sleep
    // runs to 15 s; if another came at 12 s, the waking round finds 17 s due and sleeps again.
    const Clock::Instant due = *job->m_lastHeard + TransferJob::kSpeedWindow;
    const Clock::Instant now = Clock::shared().now();
    if (now >= due) {
      job->m_lastHeard.reset();
      job->m_samples.clear();
      job->setSpeed(std::nullopt);
      break;
    }
    // Rounded up and given one more millisecond so that the wake doesn't fall just short of the
    // due time: 1.2 ms left becomes a sleep of 3 ms.
    QCoro::Task<bool> sleep = Clock::shared().sleepFor(
        std::chrono::ceil<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1), token);
    if (!co_await sleep)
      co_return;
  }
  // Lets the next running snapshot start a new watch.
  if (job)
    job->m_watching = false;
}

// The initialisers read m_fixed, not the moved-from parameter. This relies on m_fixed being
// declared before m_snapshot and m_report.
TransferJob::TransferJob(Fixed fixed, QObject *parent)
    : QObject(parent), m_fixed(std::move(fixed)), m_startedAt(Clock::shared().wallNow()),
      m_snapshot(firstSnapshot(m_fixed.coreId)), m_report(readJobReport(std::nullopt, m_fixed.direction)) {}

TransferJob::~TransferJob() { m_watch.cancel(); }

void TransferJob::update(const JobSnapshot &snapshot) {
  using namespace std::chrono_literals;
  assertMainThread();
  const Clock &clock = Clock::shared();
  const Clock::Instant now = clock.now();
  const QDateTime wallNow = clock.wallNow();

  if (snapshot.state == JobSnapshot::State::running) {
    const std::int64_t done = snapshot.progress.bytesDone;
    m_samples.emplace_back(now, done);
    // The new sample has age zero and survives, so done is always the newest count. With 0 bytes
    // at 0 s and 6,000,000 at 2 s the speed is 3,000,000; a lone sample spans no time and leaves
    // the speed as it was.
    std::erase_if(m_samples, [now](const Sample &sample) { return now - sample.first > 5s; });
    if (!m_samples.empty() && now - m_samples.front().first > 500ms) {
      const double seconds = std::chrono::duration<double>(now - m_samples.front().first).count();
      setSpeed(bytesBetween(m_samples.front().second, done) / seconds);
    }
  } else {
    // After a pause the samples start afresh, so the paused time is not averaged into the speed.
    m_samples.clear();
  }
  m_lastHeard = snapshot.state == JobSnapshot::State::running ? std::optional(now) : std::nullopt;

  // Compares with the stored snapshot, so it must come before setSnapshot(); observers of
  // snapshotChanged then find the finish time already set.
  if (snapshot.isFinished() && !m_snapshot.isFinished())
    setFinishedAt(wallNow);
  setSnapshot(snapshot);
  // Starts after the snapshot is stored, because the watch ends at once unless the stored state is
  // running. The flag keeps it to one watch per record.
  if (m_lastHeard && !m_watching) {
    m_watching = true;
    startDetached(watchSilence(QPointer<TransferJob>(this), m_watch), "watch a job for silence");
  }

  // A copy: the handler may replace itself, or let go of this record.
  if (const Handler handler = m_onProgress)
    handler(snapshot);
}

bool TransferJob::running() const {
  switch (m_snapshot.state) {
  case JobSnapshot::State::queued:
  case JobSnapshot::State::running:
  case JobSnapshot::State::paused: return true;
  case JobSnapshot::State::completed:
  case JobSnapshot::State::failed:
  case JobSnapshot::State::cancelled: return false;
  }
  return false;
}

void TransferJob::setSnapshot(const JobSnapshot &snapshot) {
  assertMainThread();
  if (snapshot == m_snapshot)
    return;
  // Has to be compared before m_snapshot is overwritten, or no change of report would be noticed.
  if (snapshot.report != m_snapshot.report)
    m_report = readJobReport(snapshot.report, m_fixed.direction);
  m_snapshot = snapshot;
  Q_EMIT snapshotChanged();
}

void TransferJob::setSpeed(const std::optional<double> &speed) {
  setIfChanged(this, m_speed, speed, &TransferJob::speedChanged);
}

void TransferJob::setReveal(bool reveal) { setIfChanged(this, m_reveal, reveal, &TransferJob::revealChanged); }

void TransferJob::setAddToPhotos(bool addToPhotos) {
  setIfChanged(this, m_addToPhotos, addToPhotos, &TransferJob::addToPhotosChanged);
}

void TransferJob::setHidden(bool hidden) { setIfChanged(this, m_hidden, hidden, &TransferJob::hiddenChanged); }

void TransferJob::setFinishedAt(const std::optional<QDateTime> &finishedAt) {
  setIfChanged(this, m_finishedAt, finishedAt, &TransferJob::finishedAtChanged);
}

void TransferJob::setRefused(const QStringList &refused) {
  setIfChanged(this, m_refused, refused, &TransferJob::refusedChanged);
}

void TransferJob::setWaiting(const std::optional<Waiting> &waiting) {
  setIfChanged(this, m_waiting, waiting, &TransferJob::waitingChanged);
}

void TransferJob::setPreviousBackup(const std::optional<QDateTime> &previousBackup) {
  setIfChanged(this, m_previousBackup, previousBackup, &TransferJob::previousBackupChanged);
}

void TransferJob::setOnProgress(Handler handler) {
  assertMainThread();
  m_onProgress = std::move(handler);
}

void TransferJob::addOnFinish(Handler handler) {
  assertMainThread();
  m_onFinish.push_back(std::move(handler));
}

std::vector<TransferJob::Handler> TransferJob::takeOnFinish() {
  assertMainThread();
  // The list is empty before the caller runs anything, so a handler is handed out once, and one
  // added meanwhile waits for the next take.
  return std::exchange(m_onFinish, {});
}

QString TransferJob::shownPhoneName() const { return ShownText::name(m_fixed.phoneName); }

} // namespace vantorell
