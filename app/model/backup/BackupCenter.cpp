/*
 * Decides whether the connected phone is due for a backup reminder and tells observers when that
 * answer may have changed. reminder() collects the phone, its state and the jobs; reminderFor then
 * checks that the stored record really belongs to this phone before BackupRules weighs the
 * interval, the snooze and a backup under way. A new snooze or a newly accepted folder raises the
 * revision, which is the signal to ask again.
 */
#include "model/backup/BackupCenter.h"

#include "bridge/Bridge.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupRules.h"
#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "model/phone/PhoneRecords.h"
#include "platform/DefaultsStore.h"
#include "task/Clock.h"
#include "task/Observable.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorell {

namespace {

// Snooze ends are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr double kSnoozeReferenceOffset = 978307200.0;
// Beyond any snooze the reminder bar can ask for, and within QDateTime.
constexpr double kSnoozeLimitSeconds = 1e15;

} // namespace

BackupCenter::BackupCenter(QObject *parent) : QObject(parent) {}

BackupCenter &BackupCenter::shared() {
  static BackupCenter *center = new BackupCenter(); // never freed, as the process's other centers
  return *center;
}

void BackupCenter::recordFinishedBackups() {
  // The center reports a phone key, but the store refreshes by serial, so the remembered phones
  // are searched for the match. A key nobody remembers refreshes nothing.
  TransferCenterInterface::shared().onBackupFinished(this, [](const QString &phoneKey) {
    for (const auto &remembered : PhoneRecords::all()) {
      if (remembered.key == phoneKey) {
        BackupStore::refresh(remembered.serial);
        break;
      }
    }
  });
}

void BackupCenter::setRevision(qint64 revision) {
  setIfChanged(this, m_revision, revision, &BackupCenter::revisionChanged);
}

void BackupCenter::bumpRevision() {
  // Starts over at 0 because signed overflow is undefined; observers need only a different number,
  // not a larger one.
  setRevision(m_revision == std::numeric_limits<qint64>::max() ? 0 : m_revision + 1);
}

void BackupCenter::setPendingSheet(bool pending) {
  assertMainThread();
  m_pendingSheet = pending;
}

BackupSheetModel *BackupCenter::windowSheet(const BrowserModel *window) const {
  assertMainThread();
  // A lapsed entry's window pointer is null, so without this test a null window would match it.
  if (!window)
    return nullptr;
  for (const WindowSheet &entry : m_windowSheets)
    if (entry.window == window)
      return qobject_cast<BackupSheetModel *>(entry.sheet.data());
  return nullptr;
}

void BackupCenter::setWindowSheet(const BrowserModel *window, BackupSheetModel *sheet) {
  assertMainThread();
  // The entries of windows or sheets that went leave first.
  std::erase_if(m_windowSheets,
                [window](const WindowSheet &entry) { return !entry.window || !entry.sheet || entry.window == window; });
  // With a null sheet the call only removes the window's entry.
  if (window && sheet)
    m_windowSheets.push_back({window, sheet});
}

std::optional<BackupCenter::Reminder> BackupCenter::reminder() const {
  return reminderFor(PhoneCenter::shared().state(), PhoneCenter::shared().phone(),
                     TransferCenterInterface::shared().jobs());
}

std::optional<BackupCenter::Reminder> BackupCenter::reminderFor(const PhoneState &state,
                                                                const std::shared_ptr<ConnectedPhone> &phone,
                                                                const std::vector<std::shared_ptr<TransferJob>> &jobs) {
  if (!state.is(PhoneState::Kind::ready) || !phone)
    return std::nullopt;
  const QString store = storeKey(*phone);
  const std::optional<BackupRecord> record = BackupStore::record(store);
  const QString key = phoneKey(*phone);
  // The record is found by store key but must also carry this phone's key, and its folder must
  // count as this phone's; otherwise another phone's backup date would drive the reminder.
  if (!record || record->key != key || !runsAreThisPhones(*phone, record->folder))
    return std::nullopt;
  const std::optional<std::int64_t> days = BackupRules::reminderDue(
      record, reminderDays(), snoozedUntil(store), activeJobIn(key, jobs) != nullptr, Clock::shared().wallNow());
  if (!days)
    return std::nullopt;
  return Reminder{phone, *days};
}

std::shared_ptr<TransferJob> BackupCenter::activeJob(const QString &key) const {
  return activeJobIn(key, TransferCenterInterface::shared().jobs());
}

std::shared_ptr<TransferJob> BackupCenter::activeJobIn(const QString &key,
                                                       const std::vector<std::shared_ptr<TransferJob>> &jobs) {
  // The first match wins, so with jobs listed newest first this is the latest backup. Ended jobs
  // are neither running nor waiting and are passed over.
  for (const std::shared_ptr<TransferJob> &job : jobs)
    if (job->direction() == TransferJob::Direction::backup && job->phoneKey() == key &&
        (job->running() || job->waiting()))
      return job;
  return nullptr;
}

bool BackupCenter::runsAreThisPhones(const ConnectedPhone &phone, const QString &folder) {
  assertMainThread();
  if (serialKnown(phone) && Bridge::keyTellsPhonesApart(phoneKey(phone)))
    return true;
  // Folders are compared as cleaned text, the form heldAsThisPhones stores: "/a//b/" and "/a/b"
  // are one folder.
  const QString clean = QDir::cleanPath(folder);
  const std::vector<HeldFolder> &held = shared().m_held;
  return std::any_of(held.begin(), held.end(), [&](const HeldFolder &entry) {
    // Locking first matters: a departed phone gives null, so a new object that happens to reuse
    // its address can't match the old entry.
    const std::shared_ptr<ConnectedPhone> holder = entry.phone.lock();
    return holder.get() == &phone && entry.folder == clean;
  });
}

void BackupCenter::heldAsThisPhones(const std::shared_ptr<ConnectedPhone> &phone, const QString &folder) {
  assertMainThread();
  // A key that names one phone, or a folder held already: nothing to note.
  if (!phone || runsAreThisPhones(*phone, folder))
    return;
  // The entries of phones that went leave first: the phone plugged in again
  // is checked again.
  std::erase_if(m_held, [](const HeldFolder &entry) { return entry.phone.expired(); });
  m_held.push_back({phone, QDir::cleanPath(folder)});
  // runsAreThisPhones now answers differently for this folder, so views must ask for the reminder
  // again.
  bumpRevision();
}

void BackupCenter::snooze(const QString &storeKey, int days) {
  assertMainThread();
  // Widened before multiplying: 30000 days are 2592000000 seconds, more than a 32-bit int holds. A
  // day here is a fixed 86400 seconds.
  const QDateTime until = Clock::shared().wallNow().addSecs(qint64(days) * 86400);
  // For example, 2001-01-02 00:00 UTC is 978393600 in Unix seconds and is stored as 86400.
  DefaultsStore::shared().set(kSnoozePrefix + storeKey, until.toMSecsSinceEpoch() / 1000.0 - kSnoozeReferenceOffset);
  shared().bumpRevision();
}

std::optional<QDateTime> BackupCenter::snoozedUntil(const QString &storeKey) {
  const std::optional<double> seconds = DefaultsStore::shared().doubleValue(kSnoozePrefix + storeKey);
  // Checked before the conversion below, as llround has no defined result for NaN or a number out
  // of range. At the limit, 1e15 seconds are about 1e18 milliseconds, which still fits 64 bits.
  if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > kSnoozeLimitSeconds)
    return std::nullopt;
  // Rounded, not truncated: the stored fraction is inexact in binary, and cutting it could lose a
  // millisecond.
  return QDateTime::fromMSecsSinceEpoch(std::llround((*seconds + kSnoozeReferenceOffset) * 1000.0), Qt::UTC);
}

int BackupCenter::reminderDays() {
  const std::optional<double> days = DefaultsStore::shared().doubleValue(kReminderDaysKey);
  // Only whole numbers count: 7.5 gives the default of 30, while 0 and negative numbers pass
  // through.
  if (!days || !std::isfinite(*days) || std::trunc(*days) != *days)
    return kDefaultReminderDays;
  // Converting a double outside the int range is undefined, so huge values stop at the int limits:
  // 1e12 becomes 2147483647.
  if (*days >= double(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (*days <= double(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(*days);
}

} // namespace vantorell
