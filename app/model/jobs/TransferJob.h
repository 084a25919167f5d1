#pragma once
// The application's record of one job that a job queue of the open phone
// runs: a copy to this computer or to the phone, an import, a backup, a
// backup's count run, or the hidden copy that opens a phone file here. The
// transfer center creates it when it queues the job and hands it every
// snapshot the core reports; the record keeps the latest, measures the speed
// and keeps what must happen when the job ends.
//
// Held by std::shared_ptr: the transfer center's list holds it, and the
// backup sheet while it follows its count run. The record holds its
// handlers and whatever they capture, so handlers capture their owners (and
// the job itself) weakly. Main thread only.

#include "bridge/Decoder.h"
#include "bridge/JobRequest.h"
#include "bridge/JobSnapshot.h"
#include "bridge/TransferReport.h"
#include "task/CancelToken.h"
#include "task/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorell {

class TransferJob : public QObject {
  Q_OBJECT
public:
  // Which of the phone's three job queues runs the job.
  enum class Lane { down, up, scan };
  // What kind of job it is.
  enum class Direction { toComputer, toPhone, importNew, backup, backupScan };
  // Why a failed backup waits for its phone.
  enum class Waiting { unplugged, locked };

  using Handler = std::function<void(const JobSnapshot &)>;
  using Sample = std::pair<Clock::Instant, std::int64_t>;

  // What the transfer center fixes when it queues the job.
  struct Fixed {
    std::uint64_t id = 0;     // the application's own number, unique in the run
    std::uint64_t coreId = 0; // the job queue's id; snapshots carry it
    Lane lane = Lane::down;
    Direction direction = Direction::toComputer;
    QString phoneId;   // the device id of the phone
    QString phoneName; // its display name when the job was queued
    QString phoneKey;  // manufacturer, model and serial joined by "|"
    QString destinationLabel;
    std::optional<QUrl> destination; // the folder here receiving the items; none towards the phone
    QString noun;                    // the singular noun the job texts count
    JobRequest request;              // the request as sent, to send it again
  };

  // The job's report as the texts and the completion step read it: parsed
  // once, when a snapshot with another report is stored, however often the
  // texts and cards are asked for. A snapshot without a report reads empty.
  struct Report {
    TransferReport transfer;
    std::int64_t copied = 0;      // files whose outcome is not "skipped"
    std::int64_t copiedBytes = 0; // their bytes
    std::int64_t removed = 0;     // files removed from the phone after copying
    std::int64_t replaced = 0;    // backups: files whose older version was kept aside
    std::optional<QString> renameNote;
  };

  // A queued job with no progress, started now by the shared clock's wall
  // time.
  explicit TransferJob(Fixed fixed, QObject *parent = nullptr);
  ~TransferJob() override;

  std::uint64_t id() const { return m_fixed.id; }
  std::uint64_t coreId() const { return m_fixed.coreId; }
  Lane lane() const { return m_fixed.lane; }
  Direction direction() const { return m_fixed.direction; }
  const QString &phoneId() const { return m_fixed.phoneId; }
  const QString &phoneName() const { return m_fixed.phoneName; }
  // phoneName() as it is shown to people (ShownText::name).
  QString shownPhoneName() const;
  const QString &phoneKey() const { return m_fixed.phoneKey; }
  const QString &destinationLabel() const { return m_fixed.destinationLabel; }
  const std::optional<QUrl> &destination() const { return m_fixed.destination; }
  const QString &noun() const { return m_fixed.noun; }
  const JobRequest &request() const { return m_fixed.request; }
  const QDateTime &startedAt() const { return m_startedAt; }

  // How long a running job may go without a snapshot before it has no speed:
  // the window the speed is measured over.
  static constexpr std::chrono::seconds kSpeedWindow{5};

  // Takes in a snapshot: with one reading of the shared clock, a running
  // snapshot adds a speed sample (others drop the samples), the speed is
  // measured over the samples of the last 5 seconds once they span more than
  // half a second, the passage to a finished state stamps finishedAt, the
  // snapshot is stored, and then onProgress sees it. A running job that
  // hears nothing more for the speed window (a phone that stopped answering)
  // drops its samples and its speed, so that no speed or time left stays
  // shown from before.
  void update(const JobSnapshot &snapshot);

  // The snapshot's state is queued, running or paused.
  bool running() const;

  const JobSnapshot &snapshot() const { return m_snapshot; }
  // Stores the snapshot; a new report is parsed before observers hear of it.
  void setSnapshot(const JobSnapshot &snapshot);
  // The stored snapshot's report, parsed.
  const Report &report() const { return *m_report; }
  // Bytes per second; none until first measured. A pause keeps the last one.
  const std::optional<double> &speed() const { return m_speed; }
  void setSpeed(const std::optional<double> &speed);
  // Show the copied files when the job completes.
  bool reveal() const { return m_reveal; }
  void setReveal(bool reveal);
  // Add the copied files to the photo library when the job completes.
  bool addToPhotos() const { return m_addToPhotos; }
  void setAddToPhotos(bool addToPhotos);
  // Left out of the transfer list, the notice cards and the counts.
  bool hidden() const { return m_hidden; }
  void setHidden(bool hidden);
  // Wall time of the last passage to a finished snapshot.
  const std::optional<QDateTime> &finishedAt() const { return m_finishedAt; }
  void setFinishedAt(const std::optional<QDateTime> &finishedAt);
  // Items left out of a copy to the phone because the storage cannot hold
  // files that large.
  const QStringList &refused() const { return m_refused; }
  void setRefused(const QStringList &refused);
  // Present while a failed backup waits for its phone.
  const std::optional<Waiting> &waiting() const { return m_waiting; }
  void setWaiting(const std::optional<Waiting> &waiting);
  // For a backup: when the phone's previous backup completed.
  const std::optional<QDateTime> &previousBackup() const { return m_previousBackup; }
  void setPreviousBackup(const std::optional<QDateTime> &previousBackup);

  // Called after each snapshot taken in; none when empty.
  const Handler &onProgress() const { return m_onProgress; }
  void setOnProgress(Handler handler);
  // What the transfer center runs when the job completes, in the order
  // added.
  const std::vector<Handler> &onFinish() const { return m_onFinish; }
  void addOnFinish(Handler handler);
  // Answers the finish handlers and empties the list.
  std::vector<Handler> takeOnFinish();

  // The speed samples of the running job, oldest first.
  const std::vector<Sample> &samples() const { return m_samples; }

Q_SIGNALS:
  void snapshotChanged();
  void speedChanged();
  void revealChanged();
  void addToPhotosChanged();
  void hiddenChanged();
  void finishedAtChanged();
  void refusedChanged();
  void waitingChanged();
  void previousBackupChanged();

private:
  const Fixed m_fixed;
  const QDateTime m_startedAt;
  JobSnapshot m_snapshot;
  std::shared_ptr<const Report> m_report;
  std::optional<double> m_speed;
  bool m_reveal = false;
  bool m_addToPhotos = false;
  bool m_hidden = false;
  std::optional<QDateTime> m_finishedAt;
  QStringList m_refused;
  std::optional<Waiting> m_waiting;
  std::optional<QDateTime> m_previousBackup;
  Handler m_onProgress;
  std::vector<Sample> m_samples;
  std::vector<Handler> m_onFinish;
  // When the last running snapshot came; a watch runs while it is set.
  std::optional<Clock::Instant> m_lastHeard;
  bool m_watching = false;
  CancelToken m_watch; // ends the watch's sleep when the record goes

  friend QCoro::Task<void> watchSilence(QPointer<TransferJob> job, CancelToken token);
};

} // namespace vantorell
