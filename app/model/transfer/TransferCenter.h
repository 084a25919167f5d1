#pragma once
// The application's one list of transfer jobs and the owner of the open
// phone's three job queues ("lanes"): copies to this computer, imports and
// backups run one after another on the down lane, copies to the phone on the
// up lane, backup count runs on the scan lane. Every job kind is queued
// through `add`; the core's snapshots come back through the lanes and are
// applied on the main thread, always through a queued post, so a job's
// flags, set by the caller right after `add`, are in place before its first
// snapshot is applied.
//
// Each lane carries its own identity: snapshots of a lane that has been let
// go (the phone was detached, or another phone attached) are ignored, and a
// snapshot only reaches a job queued on the lane that sent it.
//
// A QObject used on the main thread only, except `fulfil`.

#include "bridge/Decoder.h"
#include "bridge/Entry.h"
#include "bridge/JobRequest.h"
#include "bridge/JobSnapshot.h"
#include "model/SameNames.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJob.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class PhoneQueue;

class TransferCenter : public QObject, public TransferCenterInterface {
  Q_OBJECT
public:
  using JobPtr = std::shared_ptr<TransferJob>;

  // What the completion step asks of the rest of the application; each
  // defaults to the real thing and tests replace them.
  struct Environment {
    std::function<bool()> applicationActive; // the application is in front
    std::function<void()> countNew;          // the phone center counts new photos again
    std::function<void()> phoneChanged;      // the phone's folder views read again
    // The message naming the application that keeps the phone busy, while
    // the phone center says one does; none otherwise.
    std::function<std::optional<QString>()> phoneHolder;
    // Hands copied files to the photo library (the Photos stand-in).
    std::function<void(const QList<QUrl> &)> addToPhotos;
    // A job ended because the phone didn't answer in time: the phone center
    // says the phone doesn't answer until it does again.
    std::function<void(const std::shared_ptr<ConnectedPhone> &, const QString &message)> phoneSilent;
  };

  explicit TransferCenter(QObject *parent = nullptr);
  ~TransferCenter() override;

  // The application's one center, created on first use.
  static TransferCenter &shared();

  // Every job of this run not yet removed, newest first.
  const std::vector<JobPtr> &jobs() const override { return m_jobs; }
  // A job that is listed (not hidden) was ever added.
  bool everStarted() const override { return m_everStarted; }
  // The local id the next job gets.
  std::uint64_t nextId() const { return m_nextId; }
  // The attached phone's job queue of `lane`; null while none is attached.
  const std::shared_ptr<PhoneQueue> &queue(TransferJob::Lane lane) const { return queueOf(lane); }
  // The phone the lanes belong to.
  const std::shared_ptr<ConnectedPhone> &phone() const { return m_phone; }

  void setEnvironment(Environment environment);

  // Queues `request` on the lane of `direction` and lists the new job; none
  // (with a notice) when no lane takes it.
  JobPtr add(const JobRequest &request, TransferJob::Direction direction, const QString &label,
             const std::optional<QUrl> &destination, const QString &noun, bool hidden) override;
  // Asks the core to cancel the job; a waiting backup is cancelled at once.
  void cancel(TransferJob &job) override;
  void pauseOrResume(const TransferJob &job, bool pause) override;
  // Sends the job's request again as a new listed job; copies then skip
  // files that already exist.
  void retry(const JobPtr &job) override;
  // Removes the finished jobs, except waiting backups.
  void clearFinished() override;

  // Some job other than a backup count run is active, or a copy to the phone
  // is being measured before it queues.
  bool isRunning() const override;
  // Some backup is active.
  bool backupRunning() const;
  // The listed active jobs, newest first.
  std::vector<JobPtr> runningVisible() const override;
  // The share of bytes done over the listed running and paused jobs.
  std::optional<double> fraction() const override;

  // Copies phone items into a folder here as one job, whatever storages
  // the items lie on.
  JobPtr copyToComputer(const CopyToComputerRequest &request) override;
  // The phone folders an import looks through, in the order it walks them.
  static QStringList importFolders();
  // Imports the photos and videos not imported before, from importFolders().
  JobPtr importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos) override;
  // Copies files and folders of this computer into `folder` of `storage`,
  // leaving out what the storage cannot hold. On a storage with a file-size
  // limit the files are measured on the blocking-call pool first and the job
  // is queued once that is known: then the answer here is null.
  JobPtr copyFilesToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone, std::uint32_t storage,
                          const QString &folder, SameNames sameNames = SameNames::keepBoth,
                          const QHash<QString, SameNames> &perFile = {});
  // Backs the whole phone up into `folder`; a waiting backup of the same
  // phone is removed first.
  JobPtr backUp(const std::shared_ptr<ConnectedPhone> &phone, const QUrl &folder,
                const std::vector<ExcludeRule> &exclude, const std::optional<QDateTime> &previous) override;

  // TransferCenterInterface
  void attach(const std::shared_ptr<ConnectedPhone> &phone) override;
  void phoneReady(const std::shared_ptr<ConnectedPhone> &phone) override;
  void detach(const QString &phoneId) override;
  TransferJob *copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone, quint32 storage,
                           const QString &folder, SameNames sameNames = SameNames::keepBoth,
                           const QHash<QString, SameNames> &perFile = {}) override;
  std::exception_ptr fulfil(const Entry &entry, const QUrl &destination, const FulfilStop &stop) override;
  QMetaObject::Connection onJobsChanged(const QObject *context, std::function<void()> changed,
                                        Qt::ConnectionType type = Qt::AutoConnection) override;
  QMetaObject::Connection onEverStartedChanged(const QObject *context, std::function<void()> changed) override;
  QMetaObject::Connection onBackupFinished(const QObject *context,
                                           std::function<void(const QString &phoneKey)> finished) override;
  // Copies `item` into a folder of its own here and opens the copy in its
  // default application, or in the preview window (TransferCenterOpen.cpp).
  void openOnComputer(const Entry &item, bool asPreview);

  // Shows the job's result in the file manager: a backup's folder, else the
  // copied files that still exist (else their folder); nothing for a copy to
  // the phone.
  void show(const TransferJob &job) override;

  // Posts a system notification when the application is in the background,
  // runs from its installed folder and no automation script drives it.
  void notify(const QString &title, const QString &body);

Q_SIGNALS:
  void jobsChanged();
  void everStartedChanged();
  // A backup of the phone with the key `phoneKey` ended (done, failed or
  // waiting for its phone); its notification follows.
  void backupEnded(const QString &phoneKey);

private:
  friend struct TransferCenterAccess;
  struct LaneToken;

  // What a lane's callback does on the core thread that calls it: keeps
  // `snapshot` for the next turn of the main thread, and asks for that turn
  // unless one is asked for already. A burst of progress (the core reports
  // every file of a file-by-file copy) takes the place of the same job's
  // progress still waiting, so a turn applies at most the latest progress of
  // each job; snapshots that change the state or the phase are all kept, in
  // order, so nothing that ends, pauses or resumes a job is lost and every
  // state reaches the job's handlers.
  static void receive(const std::shared_ptr<LaneToken> &token, JobSnapshot snapshot);
  // Applies a snapshot sent by the lane `token`, then brings the launcher
  // bar and the keep-awake up to date.
  void update(const JobSnapshot &snapshot, const LaneToken &token);
  // Applies what the lane sent since the last turn, in order, then
  // refreshes once.
  void applyPending(const std::shared_ptr<LaneToken> &token);
  // Applies one snapshot to its job, without the refresh.
  void apply(const JobSnapshot &snapshot, const LaneToken &token);
  // The copied files of `job` that still exist, at most Reveal::kMaxItems.
  static QList<QUrl> revealableFiles(const TransferJob &job);
  // The copy to the phone after its files were measured against `max`.
  QCoro::Task<void> copyMeasuredToPhone(QList<QUrl> urls, std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                        QString folder, std::int64_t max, SameNames sameNames,
                                        QHash<QString, SameNames> perFile);
  // Queues the copy of `fit` to the phone, noting what was `refused`; with
  // nothing that fits, says so and queues nothing.
  JobPtr queueCopyToPhone(const QList<QUrl> &fit, const QStringList &refused,
                          const std::shared_ptr<ConnectedPhone> &phone, std::uint32_t storage, const QString &folder,
                          SameNames sameNames, const QHash<QString, SameNames> &perFile);
  // The completion step of a job whose snapshot just turned finished.
  void finished(TransferJob &job);
  void backupFinished(TransferJob &job);
  void refreshTaskbarProgress();
  void setJobs(std::vector<JobPtr> jobs);
  void removeJob(const TransferJob *job);
  void dropLanes();
  const std::shared_ptr<PhoneQueue> &queueOf(TransferJob::Lane lane) const;

  std::vector<JobPtr> m_jobs;
  bool m_everStarted = false;
  std::uint64_t m_nextId = 1;
  std::shared_ptr<ConnectedPhone> m_phone;
  std::array<std::shared_ptr<PhoneQueue>, 3> m_queues;
  // The identity of each lane of the attached phone; let go with the lanes.
  std::array<std::shared_ptr<LaneToken>, 3> m_tokens;
  std::uint64_t m_attachments = 0;
  // The attachment whose lanes queued each job, by local id.
  QHash<std::uint64_t, std::uint64_t> m_jobAttachment;
  // Copies to the phone whose files are being measured before they queue.
  int m_measuring = 0;
  Environment m_environment;
};

} // namespace vantorell
