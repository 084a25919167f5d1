#pragma once
// What the transfers views read and do of the transfer center: the job list
// and its two summaries, and the job-list actions.
// The application's feed is the shared transfer center's (whichever is
// installed as TransferCenterInterface::shared()); tests install one of their
// own to list jobs built with given snapshots and to record the
// actions. Main thread only.

#include "model/jobs/JobWatch.h"
#include "model/jobs/TransferJob.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class TransferCenterInterface;

class TransfersFeed : public QObject {
  Q_OBJECT
public:
  using JobPtr = std::shared_ptr<TransferJob>;

  using QObject::QObject;
  ~TransfersFeed() override;

  // The installed feed, else the shared transfer center's.
  static TransfersFeed &shared();
  // Makes `replacement` (not owned) the shared feed; nullptr returns to the
  // transfer center's. Answers the one installed before.
  static TransfersFeed *install(TransfersFeed *replacement);

  // Every job, newest first.
  virtual const std::vector<JobPtr> &jobs() const = 0;
  // A listed job was ever added in this run.
  virtual bool everStarted() const = 0;
  // Some job other than a backup count run is queued, running or paused.
  virtual bool isRunning() const = 0;
  // The share of bytes done over the listed running and paused jobs.
  virtual std::optional<double> fraction() const = 0;
  virtual void cancel(TransferJob &job) = 0;
  // Pauses (`pause`) or resumes the job; nothing while its phone is not
  // attached. The job's next snapshot tells what happened.
  virtual void pauseOrResume(const TransferJob &job, bool pause) = 0;
  virtual void retry(const JobPtr &job) = 0;
  virtual void show(const TransferJob &job) = 0;
  virtual void clearFinished() = 0;

  // The listed job with application id `id` (hidden ones included); null
  // when none has it.
  JobPtr job(std::uint64_t id) const;

  // The watch of the listed jobs, which follows the list as jobsChanged()
  // says: the views subscribe to it instead of to each job.
  JobWatch &jobWatch();

Q_SIGNALS:
  void jobsChanged();
  void everStartedChanged();

private:
  JobWatch *m_watch = nullptr; // made on first use
};

// The feed of a transfer center.
class CenterTransfersFeed final : public TransfersFeed {
  Q_OBJECT
public:
  explicit CenterTransfersFeed(TransferCenterInterface &center, QObject *parent = nullptr);

  // Reads `center` from now on, and follows its changes instead of the
  // previous one's (`center` may be a new one at the old one's address).
  void follow(TransferCenterInterface &center);

  const std::vector<JobPtr> &jobs() const override;
  bool everStarted() const override;
  bool isRunning() const override;
  std::optional<double> fraction() const override;
  void cancel(TransferJob &job) override;
  void pauseOrResume(const TransferJob &job, bool pause) override;
  void retry(const JobPtr &job) override;
  void show(const TransferJob &job) override;
  void clearFinished() override;

private:
  TransferCenterInterface *m_center;
  QMetaObject::Connection m_jobsChanged;
  QMetaObject::Connection m_everStartedChanged;
};

} // namespace vantorell
