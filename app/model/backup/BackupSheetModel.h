#pragma once
// The state of one open backup sheet: the phone it backs up, the folder here
// that receives the backup, the phone's backup record, what is known of that
// folder, the phone's top folders offered in the checklist, the count run
// that tells what a backup would copy, and the flags of the sheet's panels.
//
// A QObject on the main thread, one per open sheet, owned by the sheet's
// view; each follows the mount table itself until it is closed. `phone`,
// `facts` and `manifest` notify on every set, the other values on a real
// change.
//
// The folder is never reached on a drive that is not mounted: a count run
// and a backup both check the drive again just before they are queued.

#include "bridge/Decoder.h"
#include "model/backup/BackupGroup.h"
#include "model/backuprules/BackupFolder.h"
#include "model/backuprules/BackupManifest.h"
#include "model/backuprules/BackupRecord.h"
#include "model/backuprules/BackupRules.h"
#include "model/backuprules/BackupScan.h"
#include "task/CancelToken.h"

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class TransferCenterInterface;
class TransferJob;

class BackupSheetModel : public QObject {
  Q_OBJECT
public:
  // The state of the count run.
  class Scan {
  public:
    enum class Kind { counting, done, failed, idle };

    static Scan counting(std::int64_t checked) { return Scan(Kind::counting, checked, {}, {}); }
    static Scan done(BackupScan report) { return Scan(Kind::done, 0, std::move(report), {}); }
    static Scan failed(QString text) { return Scan(Kind::failed, 0, {}, std::move(text)); }
    static Scan idle() { return Scan(Kind::idle, 0, {}, {}); }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // Files found so far, while counting.
    std::int64_t checked() const { return m_checked; }
    // The report, when done.
    const BackupScan &report() const { return m_report; }
    // What to show, when failed.
    const QString &text() const { return m_text; }

    bool operator==(const Scan &other) const {
      if (m_kind != other.m_kind)
        return false;
      switch (m_kind) {
      case Kind::counting: return m_checked == other.m_checked;
      case Kind::done: return m_report == other.m_report;
      case Kind::failed: return m_text == other.m_text;
      case Kind::idle: break;
      }
      return true;
    }

  private:
    Scan(Kind kind, std::int64_t checked, BackupScan report, QString text)
        : m_kind(kind), m_checked(checked), m_report(std::move(report)), m_text(std::move(text)) {}
    Kind m_kind;
    std::int64_t m_checked;
    BackupScan m_report;
    QString m_text;
  };

  // What the model asks of the rest of the application; each defaults to
  // the real thing and tests replace them.
  struct Environment {
    TransferCenterInterface *transfers = nullptr; // the transfer center
    std::function<bool()> phoneReady;             // the phone center's state is ready
    QString defaultParent;                        // where new backup folders go; empty: BackupRules::defaultParent()
  };

  // The free space a backup needs beyond what it copies.
  static constexpr std::int64_t kSpaceAllowance = BackupRules::kSpaceAllowance;
  static inline const QString kThisComputer = QStringLiteral("this computer");
  // Why the folder `folder` (the nearest existing one of the backup's) on the
  // drive `drive` (none: this computer's disk) can't be written, by the error
  // number that forbids it: the drive and its state, and what to do.
  static QString writeProblemText(const QString &folder, const std::optional<QString> &drive, int error);

  // Follows volume mounts until close().
  explicit BackupSheetModel(QObject *parent = nullptr);
  explicit BackupSheetModel(Environment environment, QObject *parent = nullptr);

  // The job list the sheet follows: the transfer center `environment`
  // names, else the application's.
  static TransferCenterInterface &jobSource(const std::optional<Environment> &environment);
  ~BackupSheetModel() override;

  // ---- observed values ----
  const std::shared_ptr<ConnectedPhone> &phone() const { return m_phone; }
  // The backup folder: an absolute path here.
  const QString &folder() const { return m_folder; }
  void setFolder(const QString &folder);
  const std::optional<BackupRecord> &record() const { return m_record; }
  const BackupRules::FolderFacts &facts() const { return m_facts; }
  const std::optional<BackupManifest> &manifest() const { return m_manifest; }
  const QSet<QString> &unticked() const { return m_unticked; }
  void setUnticked(const QSet<QString> &unticked);
  const std::vector<BackupFolder> &listed() const { return m_listed; }
  const QHash<std::uint32_t, QStringList> &rootFiles() const { return m_rootFiles; }
  const Scan &scan() const { return m_scan; }
  bool showFolders() const { return m_showFolders; }
  void setShowFolders(bool show);
  bool showHistory() const { return m_showHistory; }
  void setShowHistory(bool show);
  bool showCleanup() const { return m_showCleanup; }
  void setShowCleanup(bool show);
  const std::optional<BackupManifest::Run> &failuresRun() const { return m_failuresRun; }
  void setFailuresRun(const std::optional<BackupManifest::Run> &run);
  // Free bytes of the folder's volume; none when they cannot be read.
  const std::optional<qint64> &free() const { return m_free; }
  // The folder's volume as the footer names it.
  const QString &volume() const { return m_volume; }
  // The job of the current count run (not observed).
  const std::shared_ptr<TransferJob> &scanJob() const { return m_scanJob; }

  // ---- phone, record and destination ----

  // Binds `phone`, finds its record or chooses a folder, inspects it, lists
  // the phone's top folders and starts a count run. After close() it follows
  // the volume mounts again, and a count that close() stopped starts again
  // even for the same phone.
  void load(const std::shared_ptr<ConnectedPhone> &phone);
  // Reads the folder's facts, manifest, free space and volume name again, on
  // a worker thread: a drive that stops answering (a share whose server is
  // gone) holds that thread, never the window. What answers within the wait
  // (`setInspectionWait`) is taken at once; otherwise the sheet is checking
  // (the footer says so, nothing starts) until the answer comes.
  void inspect();
  // Whether an inspection is still waiting for the folder's drive.
  bool checking() const { return m_checking; }
  // How long inspect() waits for the drive before the sheet shows that it is
  // checking.
  static void setInspectionWait(std::chrono::milliseconds wait);
  // What an inspection found.
  struct Inspection;
  // What the chosen folder is for this phone.
  BackupRules::Destination destination() const;
  // Stops a running count run (the scan becomes idle) and stops following
  // volume mounts, until the next load().
  void close();

  // ---- checklist and count run ----

  std::vector<BackupFolder> folders() const;
  QString title(const BackupFolder &row) const;
  void toggle(const BackupFolder &row);
  void toggle(BackupGroup group);
  void setAll(bool ticked);
  // Stops the current count run and starts a new one when one may run.
  void rescan();
  // The backup of this phone under way (not one that waits for the phone).
  std::shared_ptr<TransferJob> running() const;
  // A backup job changed: when it is this phone's and has just ended while
  // the sheet is open, the folder is inspected and counted again, so that the
  // footer tells what is left to back up instead of an old count or none.
  // The model follows the jobs of its transfer center and calls it itself.
  void backupChanged(const std::shared_ptr<TransferJob> &job);

  // ---- start, footer and history ----

  // Starts the backup and answers none, or the text that stops it.
  std::optional<QString> start();
  BackupRules::Footer footer() const;
  QString subtitle() const;
  // The last completed run in the folder, when its runs are this phone's.
  std::optional<QDateTime> lastBackup() const;
  // Whether the folder's runs (and the record's, when it names this folder)
  // may be told as this phone's: always for a key that names one phone;
  // for phones that share their serial, once a count or a backup got past
  // the check of the folder's files while this phone is connected. Until
  // then the sheet tells none of them (no last backup, no "Continues", no
  // earlier backups).
  bool runsHeld() const;
  // The line under the chosen folder (BackupRules::caption), none while the
  // folder's runs aren't known to be this phone's.
  std::optional<QString> caption(const QDateTime &now) const;
  // A folder of the phone as a line shows it: its storage and names as
  // shown names, between " › ".
  QString folderLabel(std::uint32_t storageId, const QString &path) const;
  // Forgets the phone's record and returns to the default parent folder.
  void forget();

  // The phone key and store key of the bound phone (empty without one).
  QString phoneKey() const;
  QString storeKey() const;

Q_SIGNALS:
  void phoneChanged();
  void folderChanged();
  void recordChanged();
  void factsChanged();
  void manifestChanged();
  void untickedChanged();
  void listedChanged();
  void rootFilesChanged();
  void scanChanged();
  void showFoldersChanged();
  void showHistoryChanged();
  void showCleanupChanged();
  void failuresRunChanged();
  void freeChanged();
  void volumeChanged();
  void checkingChanged();
  // A job was listed or removed, or a backup job's snapshot or its waiting
  // for its phone changed (after backupChanged() took it in).
  void backupJobsChanged();

private:
  void setPhone(const std::shared_ptr<ConnectedPhone> &phone);
  void setRecord(const std::optional<BackupRecord> &record);
  void setScan(const Scan &scan);
  void setListing(std::vector<BackupFolder> listed, QHash<std::uint32_t, QStringList> rootFiles);
  void stopScanJob();
  void followMounts();
  // Follows the transfer center's jobs: calls backupChanged() and says
  // backupJobsChanged().
  void followJobs();
  // Reads the mount table again and, when the folder's drive went away since
  // the last inspection, inspects again. Answers whether the drive is there.
  bool driveStillThere();
  // Takes in what an inspection found; `late` when it came after the wait.
  void applyInspection(const Inspection &found, bool late);
  // Gives the record's unticked folders kept by number the storages the
  // record's backup `manifest` numbered so.
  void untickByManifest(const std::optional<BackupManifest> &manifest);
  void setChecking(bool checking);
  TransferCenterInterface &transfers() const;
  bool phoneReady() const;
  QString defaultParent() const;
  // The sum the ticked rows would copy.
  std::int64_t needed() const;
  bool fresh() const;

  // A volume was mounted or unmounted: inspects the folder again, and counts
  // again when that changed what the folder is.
  void volumesChanged();

  Environment m_environment;
  std::shared_ptr<ConnectedPhone> m_phone;
  QString m_folder;
  std::optional<BackupRecord> m_record;
  BackupRules::FolderFacts m_facts;
  std::optional<BackupManifest> m_manifest;
  QSet<QString> m_unticked;
  // The record's unticked folders of storages not on the phone now, kept
  // for the next save; and those of earlier records applied by number until
  // the manifest tells their storage.
  QStringList m_untickedAside;
  QStringList m_untickedByNumber;
  std::vector<BackupFolder> m_listed;
  QHash<std::uint32_t, QStringList> m_rootFiles;
  Scan m_scan = Scan::idle();
  bool m_showFolders = false;
  bool m_showHistory = false;
  bool m_showCleanup = false;
  std::optional<BackupManifest::Run> m_failuresRun;
  std::optional<qint64> m_free;
  QString m_volume = kThisComputer;
  std::shared_ptr<TransferJob> m_scanJob;
  QMetaObject::Connection m_mountConnection;
  bool m_closed = false;                    // close() ran and no load() since
  std::weak_ptr<TransferJob> m_followedEnd; // the ended backup last counted after
  CancelToken m_listing;                    // the listing under way
  bool m_checking = false;                  // an inspection waits for the drive
  quint64 m_inspection = 0;                 // the latest inspection's number

  // The record's other folders not yet counted, for a phone whose key is
  // shared: the next is tried when the count refuses the folder shown.
  QStringList m_untried;
};

} // namespace vantorell
