#pragma once
// The application's one backup object: the change counter that every view
// of backup records and of the backup reminder observes, the request to show
// the backup sheet in the next browser window, and the backup sheet's model
// that is open. Its static operations keep the per-phone reminder snoozes
// and read the reminder interval from the user defaults. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vantorell {

class BackupCenter : public QObject {
  Q_OBJECT
public:
  static inline const QString kReminderDaysKey = QStringLiteral("backup.reminderDays");
  static inline const QString kSnoozePrefix = QStringLiteral("backup.snoozedUntil.");
  static constexpr int kDefaultReminderDays = 30;

  // Created on first use and kept for the rest of the process.
  static BackupCenter &shared();

  // Raised by one on every change of the backup records, of a snooze or of
  // the reminder interval. Setting the value it has notifies nobody.
  qint64 revision() const { return m_revision; }
  void setRevision(qint64 revision);
  void bumpRevision();

  // A menu command asks the next browser window to show the backup sheet.
  // Not observed.
  bool pendingSheet() const { return m_pendingSheet; }
  void setPendingSheet(bool pending);

  // The backup sheet's model that is open, held weakly: it lapses when that
  // model goes. Not observed.
  QObject *sheet() const { return m_sheet.data(); }
  void setSheet(QObject *sheet);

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
  QPointer<QObject> m_sheet;
};

} // namespace vantorell
