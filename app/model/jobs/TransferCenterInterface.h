#pragma once
// What the rest of the application uses of the transfer center: the phone
// center, the file promises, the window and sheet models, and the views that
// show the job list. The shell installs the application's transfer center;
// until then, a stand-in logs each call, lists no jobs and does nothing.

#include "bridge/Entry.h"
#include "model/SameNames.h"
#include "model/jobs/FulfilStop.h"
#include "model/jobs/TransferJob.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace vantorell {

class ConnectedPhone;

// A copy of phone items to a folder here, as the copy sheets, the same-name
// questions, opening a file here and the scripts ask for it.
struct CopyToComputerRequest {
  std::vector<Entry> items{}; // the phone's files and folders
  QUrl into{};                // the folder here that receives them
  // What to do with a name already taken in `into` (ask keeps both: the
  // questions come before the copy)...
  SameNames sameNames = SameNames::keepBoth;
  // ...after the answers already given, keyed by the phone path of the file
  // each is about (for a folder's files, a path inside it).
  QHash<QString, SameNames> perFile{};
  bool deleteAfter = false; // the originals leave the phone once copied
  bool reveal = false;      // the copies show in the file manager when done
  bool hidden = false;      // the jobs stay out of the job list and the notices
};

class TransferCenterInterface {
public:
  using JobPtr = std::shared_ptr<TransferJob>;

  virtual ~TransferCenterInterface() = default;

  // Makes `phone` (just opened) the transfer center's phone: creates its job
  // queues and retries its jobs that failed because it was disconnected.
  virtual void attach(const std::shared_ptr<ConnectedPhone> &phone) = 0;
  // `phone` has just become ready: backups waiting for it start again.
  virtual void phoneReady(const std::shared_ptr<ConnectedPhone> &phone) = 0;
  // The phone with device-list id `phoneId` is gone: its jobs end (backups
  // wait for it) and its queues are released. Another id does nothing.
  virtual void detach(const QString &phoneId) = 0;
  // Queues a copy of files and folders from this computer into `folder` of
  // storage `storage`, doing `sameNames` with names already taken there (ask
  // keeps both: the question comes before the copy) and the answers of
  // `perFile` (by the file's path here) before it; answers the new job
  // (owned by the transfer center), or nullptr when nothing was queued.
  virtual TransferJob *copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone,
                                   quint32 storage, const QString &folder, SameNames sameNames = SameNames::keepBoth,
                                   const QHash<QString, SameNames> &perFile = {}) = 0;
  // Copies `entry` from the phone to `destination`, replacing what is there;
  // a folder arrives with everything inside it. Called off the main thread,
  // which it blocks until the copy is over; answers the error (a PhoneError
  // or a file-system error), or nothing. `stop` cancels the copy, which then
  // fails with "Stopped" and leaves nothing at `destination`.
  virtual std::exception_ptr fulfil(const Entry &entry, const QUrl &destination, const FulfilStop &stop) = 0;

  // Everything below is main thread only.

  // Copies `request.items` from the phone into `request.into` as one job,
  // whatever storages they lie on. Answers the job, or none when nothing was
  // queued; a listed job, or its refusal, shows in the job list and the
  // notices.
  virtual JobPtr copyToComputer(const CopyToComputerRequest &request);
  // Queues `request` on the lane of `direction` and lists the new job; none
  // (with a notice) when no lane takes it.
  virtual JobPtr add(const JobRequest &request, TransferJob::Direction direction, const QString &label,
                     const std::optional<QUrl> &destination, const QString &noun, bool hidden);
  // Backs the whole phone up into `folder`; a waiting backup of the same
  // phone is removed first. None when nothing was queued.
  virtual JobPtr backUp(const std::shared_ptr<ConnectedPhone> &phone, const QUrl &folder,
                        const std::vector<ExcludeRule> &exclude, const std::optional<QDateTime> &previous);
  // Queues one import of the photos and videos not imported before into
  // `into`; answers the job, none when it was refused (with a notice).
  virtual JobPtr importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos);

  // Every job of the run not yet removed, newest first.
  virtual const std::vector<JobPtr> &jobs() const;
  // The listed active jobs, newest first.
  virtual std::vector<JobPtr> runningVisible() const;
  // A listed job was ever added in this run.
  virtual bool everStarted() const;
  // Some job other than a backup count run is active, or a copy to the phone
  // is being measured before it queues.
  virtual bool isRunning() const;
  // The share of bytes done over the listed running and paused jobs.
  virtual std::optional<double> fraction() const;
  // Asks the core to cancel the job; a waiting backup is cancelled at once.
  virtual void cancel(TransferJob &job);
  // Pauses (`pause`) or resumes the job in its lane's queue of the attached
  // phone; nothing while none is attached. The core's answer is not looked
  // at: the job's next snapshot tells what happened.
  virtual void pauseOrResume(const TransferJob &job, bool pause);
  // Sends the job's request again as a new listed job.
  virtual void retry(const JobPtr &job);
  // Shows the job's result in the file manager.
  virtual void show(const TransferJob &job);
  // Removes the finished jobs, except waiting backups.
  virtual void clearFinished();

  // Calls `changed` in `context`'s thread each time a job is added to or
  // removed from the list, until `context` goes.
  virtual QMetaObject::Connection onJobsChanged(const QObject *context, std::function<void()> changed,
                                                Qt::ConnectionType type = Qt::AutoConnection);
  // Calls `changed` when everStarted() turns true, until `context` goes.
  virtual QMetaObject::Connection onEverStartedChanged(const QObject *context, std::function<void()> changed);
  // Calls `finished` with the phone key of each backup that ends (done,
  // failed or waiting for its phone), before its notification, until
  // `context` goes.
  virtual QMetaObject::Connection onBackupFinished(const QObject *context,
                                                   std::function<void(const QString &phoneKey)> finished);

  // The installed transfer center, else the logging stand-in.
  static TransferCenterInterface &shared();
  // Installs `center` (not owned); nullptr restores the stand-in. Main thread.
  static void setShared(TransferCenterInterface *center);
  // Counts the installs, so that a follower of the shared center can tell
  // a new one from an old one at the same address.
  static std::uint64_t installs();
};

} // namespace vantorell
