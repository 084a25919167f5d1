// The calls of TransferCenterInterface that the sheets and the job views
// make, over the transfer center's own.
#include "model/transfer/TransferCenter.h"

#include "bridge/PhoneQueue.h"

namespace vantorell {

// Finds the queue by the job's lane and hands it the job's core id. The results of pause() and
// resume() are dropped.
void TransferCenter::pauseOrResume(const TransferJob &job, bool pause) {
  const std::shared_ptr<PhoneQueue> &lane = queue(job.lane());
  // For a lane without a queue the call does nothing.
  if (!lane)
    return;
  if (pause)
    (void)lane->pause(job.coreId());
  else
    (void)lane->resume(job.coreId());
}

QMetaObject::Connection TransferCenter::onJobsChanged(const QObject *context, std::function<void()> changed,
                                                      Qt::ConnectionType type) {
  // Qt drops the connection once `context` is destroyed, so `changed` may use it freely. `type`
  // decides whether `changed` runs inside the emit or later from the event loop.
  return connect(this, &TransferCenter::jobsChanged, context, std::move(changed), type);
}

QMetaObject::Connection TransferCenter::onEverStartedChanged(const QObject *context, std::function<void()> changed) {
  return connect(this, &TransferCenter::everStartedChanged, context, std::move(changed));
}

QMetaObject::Connection TransferCenter::onBackupFinished(const QObject *context,
                                                         std::function<void(const QString &)> finished) {
  return connect(this, &TransferCenter::backupEnded, context, std::move(finished));
}

} // namespace vantorell
