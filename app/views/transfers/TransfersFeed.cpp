/*
 * Gives the transfers views one source for the job list, its summaries and its actions. shared()
 * answers an installed feed or else a CenterTransfersFeed, which keeps no copy of the jobs and
 * passes each call on to its current center. Changes come back as the center's callbacks,
 * re-emitted as the feed's own signals, and the JobWatch hangs on jobsChanged.
 */
#include "views/transfers/TransfersFeed.h"

#include "model/jobs/TransferCenterInterface.h"

namespace vantorell {

namespace {
TransfersFeed *installedTransfersFeed = nullptr;
}

TransfersFeed::~TransfersFeed() {
  if (installedTransfersFeed == this)
    installedTransfersFeed = nullptr;
}

TransfersFeed &TransfersFeed::shared() {
  if (installedTransfersFeed)
    return *installedTransfersFeed;
  // Follows the installed center; the views keep the feed they were given.
  static auto *centerFeed = new CenterTransfersFeed(TransferCenterInterface::shared());
  static std::uint64_t followed = TransferCenterInterface::installs();
  // The count of installs is compared, not the center's address, because a new center can sit
  // where the old one was. The check runs only when shared() is called.
  if (followed != TransferCenterInterface::installs()) {
    followed = TransferCenterInterface::installs();
    centerFeed->follow(TransferCenterInterface::shared());
  }
  return *centerFeed;
}

TransfersFeed *TransfersFeed::install(TransfersFeed *replacement) {
  TransfersFeed *previous = installedTransfersFeed;
  installedTransfersFeed = replacement;
  return previous;
}

JobWatch &TransfersFeed::jobWatch() {
  if (!m_watch) {
    // The lambda asks jobs() on each call, so the watch reads the new center's list after follow()
    // without being made again.
    m_watch = new JobWatch([this] { return jobs(); }, this);
    connect(this, &TransfersFeed::jobsChanged, m_watch, &JobWatch::follow);
  }
  return *m_watch;
}

TransfersFeed::JobPtr TransfersFeed::job(std::uint64_t id) const {
  for (const JobPtr &listed : jobs())
    if (listed->id() == id)
      return listed;
  return nullptr;
}

CenterTransfersFeed::CenterTransfersFeed(TransferCenterInterface &center, QObject *parent)
    : TransfersFeed(parent), m_center(nullptr) {
  follow(center);
}

void CenterTransfersFeed::follow(TransferCenterInterface &center) {
  // The old callbacks go first, or a change would be emitted twice; on the first call both
  // connections are empty and this does nothing.
  disconnect(m_jobsChanged);
  disconnect(m_everStartedChanged);
  m_center = &center;
  m_jobsChanged = center.onJobsChanged(this, [this] { Q_EMIT jobsChanged(); });
  m_everStartedChanged = center.onEverStartedChanged(this, [this] { Q_EMIT everStartedChanged(); });
}

const std::vector<TransfersFeed::JobPtr> &CenterTransfersFeed::jobs() const { return m_center->jobs(); }
bool CenterTransfersFeed::everStarted() const { return m_center->everStarted(); }
bool CenterTransfersFeed::isRunning() const { return m_center->isRunning(); }
std::optional<double> CenterTransfersFeed::fraction() const { return m_center->fraction(); }

void CenterTransfersFeed::cancel(TransferJob &job) { m_center->cancel(job); }
void CenterTransfersFeed::pauseOrResume(const TransferJob &job, bool pause) { m_center->pauseOrResume(job, pause); }
void CenterTransfersFeed::retry(const JobPtr &job) { m_center->retry(job); }
void CenterTransfersFeed::show(const TransferJob &job) { m_center->show(job); }
void CenterTransfersFeed::clearFinished() { m_center->clearFinished(); }

} // namespace vantorell
