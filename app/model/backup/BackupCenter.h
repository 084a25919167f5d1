#pragma once
// The application's one backup object: the change counter that every view
// of backup records and of the backup reminder observes, the request to show
// the backup sheet in the next browser window, and the backup sheet's model
// open over each browser window. Its static operations
// keep the per-phone reminder snoozes and read the reminder interval from
// the user defaults. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class BackupSheetModel;
class BrowserModel;
class ConnectedPhone;
class PhoneState;
class TransferJob;

class BackupCenter : public QObject {
  Q_OBJECT
public:
  static inline const QString kReminderDaysKey = QStringLiteral("backup.reminderDays");
  static inline const QString kSnoozePrefix = QStringLiteral("backup.snoozedUntil.");
  static constexpr int kDefaultReminderDays = 30;

  // Created on first use and kept for the rest of the process.
  static BackupCenter &shared();

  // Records each backup that the shared transfer center ends from now on:
  // the phone's stored record is read again from its backup folder. The
  // shell calls it once it has installed the transfer center.
  void recordFinishedBackups();

  // Raised by one on every change of the backup records, of a snooze or of
  // the reminder interval. Setting the value it has notifies nobody.
  qint64 revision() const { return m_revision; }
  void setRevision(qint64 revision);
  void bumpRevision();

  // A menu command asks the next browser window to show the backup sheet.
  // Not observed.
  bool pendingSheet() const { return m_pendingSheet; }
  void setPendingSheet(bool pending);

  // The backup sheet's model open over the browser window of `window`, held
  // weakly: it lapses when that model or the window's model goes. Setting it
  // again for a window replaces the window's earlier one. Not observed.
  BackupSheetModel *windowSheet(const BrowserModel *window) const;
  void setWindowSheet(const BrowserModel *window, BackupSheetModel *sheet);

  // A connected phone due for a backup reminder, with the whole days since
  // its last completed backup.
  struct Reminder {
    std::shared_ptr<ConnectedPhone> phone;
    qint64 days = 0;
  };
  // The reminder of the phone center's phone, if one is due.
  std::optional<Reminder> reminder() const;
  // The same for a phone in `state` among `jobs` (newest first): the phone's
  // own record, the interval, its snooze and its backups weighed by
  // BackupRules::reminderDue.
  static std::optional<Reminder> reminderFor(const PhoneState &state, const std::shared_ptr<ConnectedPhone> &phone,
                                             const std::vector<std::shared_ptr<TransferJob>> &jobs);
  // The backup of the phone with `key` that is still under way or waits for
  // its phone, among the transfer center's jobs.
  std::shared_ptr<TransferJob> activeJob(const QString &key) const;
  static std::shared_ptr<TransferJob> activeJobIn(const QString &key,
                                                  const std::vector<std::shared_ptr<TransferJob>> &jobs);

  // Whether the backup in `folder` is `phone`'s, so that its runs may be
  // told as this phone's last backup. A key that names one phone says so;
  // phones of one placeholder serial (or one telling no serial) share their
  // key and their record, and for them it holds only once the backup's own
  // check of the folder's files took the folder for this phone, while it
  // stays connected (heldAsThisPhones).
  static bool runsAreThisPhones(const ConnectedPhone &phone, const QString &folder);
  // The backup's check (a count or a backup that got past it) took the
  // backup in `folder` for `phone`'s; kept while the phone stays connected.
  // Raises the revision when it is new.
  void heldAsThisPhones(const std::shared_ptr<ConnectedPhone> &phone, const QString &folder);

  // Hides the reminder of the phone with `storeKey` until `days` days from
  // now, replacing an earlier snooze, and raises the revision.
  static void snooze(const QString &storeKey, int days);
  // The end of that phone's snooze; none when there is none or the stored
  // value is not a date.
  static std::optional<QDateTime> snoozedUntil(const QString &storeKey);
  // Days after the last completed backup at which the reminder shows; below
  // 1 turns reminders off. 30 when unset or not a whole number.
  static int reminderDays();

Q_SIGNALS:
  void revisionChanged(qint64 revision);

private:
  explicit BackupCenter(QObject *parent = nullptr);

  qint64 m_revision = 0;
  bool m_pendingSheet = false;
  struct WindowSheet {
    QPointer<const QObject> window;
    QPointer<QObject> sheet;
  };
  std::vector<WindowSheet> m_windowSheets;
  struct HeldFolder {
    std::weak_ptr<ConnectedPhone> phone;
    QString folder;
  };
  std::vector<HeldFolder> m_held;
};

} // namespace vantorell
