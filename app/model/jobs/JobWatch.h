#pragma once
// The one place that follows the jobs of a job list: it subscribes to each
// job of the list (again whenever the list changes) and says when the list
// changed or one of its jobs did, so that a view or a model subscribes here
// once instead of to every job. Main thread only.

#include "model/jobs/TransferJob.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace vantorell {

class TransferCenterInterface;

class JobWatch : public QObject {
  Q_OBJECT
public:
  using JobPtr = std::shared_ptr<TransferJob>;

  // What changed of a job.
  enum class Change {
    snapshot, // its snapshot (state, progress, report)
    waiting,  // whether it waits for its phone
    hidden,   // whether it is listed
    speed,    // its speed
  };

  // Follows the jobs that `jobs` answers; follow() takes the list again.
  explicit JobWatch(std::function<std::vector<JobPtr>()> jobs, QObject *parent = nullptr);
  // Follows the jobs of `center`, and its list as it changes.
  explicit JobWatch(TransferCenterInterface &center, QObject *parent = nullptr);

  // The watch of the shared transfer center's jobs (of the center installed
  // when it is asked for); lives for the whole run.
  static JobWatch &shared();

  // Takes the list again: follows its new jobs, forgets those gone, then
  // says jobsChanged().
  void follow();

Q_SIGNALS:
  // The list changed (a job was added or removed).
  void jobsChanged();
  // `job`, one of the list, changed.
  void jobChanged(const std::shared_ptr<TransferJob> &job, JobWatch::Change change);

private:
  // Follows `center`'s list from now on instead of the one followed before.
  void followList(TransferCenterInterface &center);
  // Subscribes to the list's new jobs and forgets those gone, saying nothing.
  void take();

  std::function<std::vector<JobPtr>()> m_jobs;
  std::vector<std::weak_ptr<TransferJob>> m_followed;
  QMetaObject::Connection m_listChanged;
};

} // namespace vantorell
