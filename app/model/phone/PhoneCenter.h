#pragma once
// The application's one view of the phones on USB. It owns the core's device
// manager for the whole run, keeps the device list, chooses the phone to use,
// opens it, and expresses everything that stands between the user and the
// phone's files as one value, the phone state. Browser windows show the
// phone's files only when the state is ready; the transfer, backup and
// automation parts read the open phone from here.
//
// A QObject on the main thread. `devices`, `state`, `revision`, `newCount` and
// `battery` signal only a real change; `manager` and `phone` every set.
//
// The core's device-list and phone-event callbacks only post their record to
// the main thread; every blocking call runs on the "vantorell.io" pool
// (PhoneIO::run) and its result is applied only while it still concerns the
// open phone.

#include "bridge/DeviceEvent.h"
#include "bridge/DeviceSummary.h"
#include "bridge/ManagerEvent.h"
#include "bridge/Owner.h"
#include "model/phone/CableTrouble.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneState.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorell {

class PhoneManager;

namespace testing {
struct PhoneCenterAccess;
}

class PhoneCenter : public QObject {
  Q_OBJECT
public:
  // The folder a browser window last went to.
  struct Folder {
    std::uint32_t storageId = 0;
    QString path;
    friend bool operator==(const Folder &, const Folder &) = default;
  };

  // The product name, for states about the manager or the list as a whole.
  static inline const QString kProductName = QStringLiteral("Vantorell");
  // How long a poll waits before it refreshes.
  static constexpr std::chrono::seconds kPollDelay{2};
  // The pending-import query of the new-photo count, passed to the core as is.
  static inline const QString kNewPhotoOptions =
      QStringLiteral(R"({"folders":["DCIM","Pictures","Movies","Screenshots"]})");

  explicit PhoneCenter(QObject *parent = nullptr);
  ~PhoneCenter() override;

  // The application's phone center, made on first use and kept for the run.
  static PhoneCenter &shared();

  // Observed values.
  const std::shared_ptr<PhoneManager> &manager() const { return m_manager; }
  const std::vector<DeviceSummary> &devices() const { return m_devices; }
  const std::shared_ptr<ConnectedPhone> &phone() const { return m_phone; }
  const PhoneState &state() const { return m_state; }
  std::int64_t revision() const { return m_revision; }
  // The revision the last object delta moved to (`delta.to`); a listing that
  // has not heard of it yet has deltas on their way (queued connections).
  std::int64_t deltaRevision() const { return m_deltaRevision; }
  std::optional<std::int64_t> newCount() const { return m_newCount; }
  // When the import history cannot be read, the new-photo count is unknown
  // and this says so, and where the unreadable file was left; told with
  // newCountChanged().
  const std::optional<QString> &historyProblem() const { return m_historyProblem; }
  std::optional<std::int64_t> battery() const { return m_battery; }

  // The transfer center, the settings and the browser windows move the
  // revision when the phone's content may have changed; the windows' own
  // new-photo queries write the count.
  void setRevision(std::int64_t revision);
  void setNewCount(std::optional<std::int64_t> count, const std::optional<QString> &historyProblem = std::nullopt);
  // A window changed the open phone's content itself (a delete, move, copy,
  // rename or new folder): what is kept about folders beside their listings
  // (their item counts) is asked again, and the other windows (all but `by`)
  // take `changes` in, the objects as the edit left them (each an object
  // removed, or one as the phone now holds it), or read their locations
  // again when they can't, or no changes are told. Tells editedHere(); the
  // revision stays, since the window reads its folder again itself.
  void contentEdited(const QObject *by = nullptr, const std::vector<ObjectDelta> &changes = {});
  // "Refresh Whole Phone": the core forgets every listing of the open phone,
  // so that whatever is listed next is read from the phone (a change it
  // didn't report).
  void forgetListings();

  // Set by the browser windows, offered by the copy-to-phone sheet; never read
  // or cleared here.
  const std::optional<Folder> &lastFolder() const { return m_lastFolder; }
  void setLastFolder(const std::optional<Folder> &folder);

  // Device-list ids of the phones the user closed.
  const QSet<QString> &userClosed() const { return m_userClosed; }
  // Phones came and went too often; only tryAgain() clears it.
  bool cableTroubleUntilRetry() const { return m_cableTroubleUntilRetry; }

  // Makes the manager (the simulated phone when VANTORELL_MOCK is set) on
  // the pool, so the window answers while a big simulated phone is built;
  // then watches the device list and runs the first refresh. Once.
  void start();

  // Reads the device list again and drives the state from it. A refresh asked
  // for while one runs returns at once; one more runs after it, however many
  // were asked for.
  QCoro::Task<void> refresh();

  // The window title.
  QString title() const;
  // A reading of the device list runs.
  bool refreshing() const { return m_refreshing; }

  // The text that names the application holding a busy phone: the message of
  // the shared center's busy device-list entry (the one held by `owner` when
  // there is one), else the owner's own words.
  static QString ownerMessage(const Owner &owner);
  static QString ownerMessage(const Owner &owner, const std::vector<DeviceSummary> &devices);

  // Passes a command to the simulated phone, on this thread; errors are
  // dropped. Without a manager nothing happens.
  void mock(const QString &command);

  // Lets go of the open phone at the user's request and ends its session; the
  // phone stays closed until it is unplugged, connectAgain() or tryAgain().
  // Hides QObject::disconnect() on purpose.
  void disconnect();
  // Forgets the closed phones and refreshes.
  void connectAgain();
  // Forgets cable trouble, arrivals and removals and the closed phones, and
  // refreshes.
  void tryAgain();

  // A job on `phone` ended because the phone didn't answer in time: while it
  // is the open phone and was ready, the state says it doesn't answer (with
  // `message`) and the phone is polled until it answers again.
  void stoppedAnswering(const std::shared_ptr<ConnectedPhone> &phone, const QString &message);

  // Counts the open phone's photos and videos not yet imported into
  // `newCount`. One query runs at a time, with at most one more due after it;
  // a result counts only when no newer count was asked for meanwhile and the
  // phone it was asked for is still open.
  void countNew();

  // A phone's local name was set or cleared: everything that shows the open
  // phone's name (sidebar heading, window titles, sheets) reads it again.
  void phoneNamesChanged();

Q_SIGNALS:
  void managerChanged();
  void devicesChanged();
  void phoneChanged();
  void stateChanged();
  void refreshingChanged();
  void revisionChanged();
  // A file or folder of the open phone was added, removed or changed (the
  // phone's own report), told with the object as the phone holds it now and
  // where it stands, as the core told the event, before the revision moves
  // on for it (`delta.to`). A listing that takes it in needs no new read of
  // its folder. Deltas come in the order of the phone's events; an object
  // the core couldn't read only moves the revision on.
  void objectDelta(const vantorell::ObjectDelta &delta);
  void newCountChanged();
  // A window's edit, told by `by` as `changes` (none: anything may have
  // changed).
  void editedHere(const QObject *by, const std::vector<vantorell::ObjectDelta> &changes);
  void batteryChanged();

private:
  friend struct testing::PhoneCenterAccess;

  // Test seam: called on the pool thread after each blocking call ends
  // ("manager", "devices", "open", "storages", "pending"), also when it failed.
  using IOProbe = std::function<void(std::string_view call)>;

  void managerEvent(const ManagerEvent &event);
  void phoneEvent(const DeviceEvent &event, const QString &phoneId, std::uint64_t opening);
  void schedulePoll();
  void lose(const std::optional<QString> &announce);
  QCoro::Task<void> makeManager();
  void managerMade(std::shared_ptr<PhoneManager> manager);
  QCoro::Task<void> refreshPass();
  QCoro::Task<void> open(DeviceSummary entry);
  QCoro::Task<void> check();
  QCoro::Task<void> runCounts();
  // Tells an object event of the open phone as a delta, or, for one the core
  // couldn't read, moves the revision on alone.
  void objectEvent(const DeviceEvent &event);
  // Runs `work` on the main thread on a later turn of the event loop, unless
  // the center is gone by then.
  void later(std::function<void()> work);
  void refreshLater();
  void setState(const PhoneState &state);
  void setPhone(const std::shared_ptr<ConnectedPhone> &phone);

  std::shared_ptr<PhoneManager> m_manager;
  bool m_starting = false; // the manager is being made
  std::vector<DeviceSummary> m_devices;
  std::shared_ptr<ConnectedPhone> m_phone;
  // The phone the transfer center last heard was ready.
  std::weak_ptr<ConnectedPhone> m_announcedReady;
  std::uint64_t m_opening = 0; // numbers the opened phones, so late events of an earlier one are told apart
  PhoneState m_state;
  std::int64_t m_revision = 0;
  std::int64_t m_deltaRevision = 0;
  std::optional<std::int64_t> m_newCount;
  std::optional<QString> m_historyProblem;
  std::optional<std::int64_t> m_battery;

  std::optional<Folder> m_lastFolder;
  QSet<QString> m_userClosed;
  CableTrouble m_churn;
  bool m_cableTroubleUntilRetry = false;
  bool m_refreshing = false;
  bool m_again = false;
  CancelToken m_poll;
  bool m_counting = false;
  bool m_countAgain = false;
  std::uint64_t m_countsAsked = 0;
  QList<QFuture<void>> m_closing; // sessions being closed on the pool
  IOProbe m_ioProbe;
};

} // namespace vantorell
