/*
 * Keeps signal connections in step with a changing job list and relays four signals of each job as
 * one jobChanged with a Change value. A list change runs follow(), where take() compares the fresh
 * list with m_followed before jobsChanged goes out, so listeners hear of it once the connections
 * are right. Jobs are remembered weakly, so watching one does not keep it alive.
 */
#include "model/jobs/JobWatch.h"

#include "model/jobs/TransferCenterInterface.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace vantorell {

JobWatch::JobWatch(std::function<std::vector<JobPtr>()> jobs, QObject *parent)
    : QObject(parent), m_jobs(std::move(jobs)) {
  take();
}

JobWatch::JobWatch(TransferCenterInterface &center, QObject *parent)
    : JobWatch([&center] { return center.jobs(); }, parent) {
  followList(center);
}

JobWatch &JobWatch::shared() {
  static auto *const watch = new JobWatch([] { return TransferCenterInterface::shared().jobs(); });
  // A center installed since the last call is followed from now on, as a
  // view made now would have followed it.
  static std::optional<std::uint64_t> followed;
  // The empty optional differs from every count, even 0, so the first call subscribes too; a later
  // one does so only after another setShared.
  if (followed != TransferCenterInterface::installs()) {
    followed = TransferCenterInterface::installs();
    watch->followList(TransferCenterInterface::shared());
    watch->take();
  }
  return *watch;
}

void JobWatch::followList(TransferCenterInterface &center) {
  disconnect(m_listChanged);
  m_listChanged = center.onJobsChanged(this, [this] { follow(); });
}

void JobWatch::follow() {
  take();
  Q_EMIT jobsChanged();
}

// With A and B followed and a new list of B and C, A is disconnected if it still exists, B keeps
// its connections and C gets four. Connecting B again would relay its changes twice.
void JobWatch::take() {
  const std::vector<JobPtr> jobs = m_jobs();
  for (const std::weak_ptr<TransferJob> &old : m_followed) {
    const JobPtr job = old.lock();
    if (job && std::find(jobs.begin(), jobs.end(), job) == jobs.end())
      disconnect(job.get(), nullptr, this, nullptr);
  }
  std::vector<std::weak_ptr<TransferJob>> followed;
  followed.reserve(jobs.size());
  for (const JobPtr &job : jobs) {
    if (!job)
      continue;
    followed.push_back(job);
    const bool known = std::any_of(m_followed.begin(), m_followed.end(),
                                   [&](const std::weak_ptr<TransferJob> &seen) { return seen.lock() == job; });
    if (known)
      continue;
    // The job's own connection stores this capture, so a shared pointer here would make the job
    // keep itself alive.
    const std::weak_ptr<TransferJob> weak = job;
    const auto relay = [this, weak](Change change) {
      return [this, weak, change] {
        if (const JobPtr changed = weak.lock())
          Q_EMIT jobChanged(changed, change);
      };
    };
    connect(job.get(), &TransferJob::snapshotChanged, this, relay(Change::snapshot));
    connect(job.get(), &TransferJob::waitingChanged, this, relay(Change::waiting));
    connect(job.get(), &TransferJob::hiddenChanged, this, relay(Change::hidden));
    connect(job.get(), &TransferJob::speedChanged, this, relay(Change::speed));
  }
  m_followed = std::move(followed);
}

} // namespace vantorell
