#include "model/phone/PhoneCenter.h"
#include "model/text/FailureText.h"
#include "model/text/OwnerText.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "bridge/PhoneManager.h"
#include "model/AppPaths.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/MockFixture.h"
#include "model/phone/PhoneRecords.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

namespace vantorell {

Q_LOGGING_CATEGORY(lcPhoneCenter, "vantorell.phones", QtInfoMsg)

namespace {

const QString kDisconnectedSymbol = QStringLiteral("eject");
const QString kDisconnectedSuffix = QStringLiteral(" was disconnected");

// The name of a phone as the device list shows it.
QString listedName(const DeviceSummary &entry) {
  return entry.model && !entry.model->isEmpty() ? *entry.model : QStringLiteral("your phone");
}

// Runs `work`, then tells the probe (when there is one) that `call` has ended,
// also when it threw.
template <class F> auto probed(const std::function<void(std::string_view)> &probe, std::string_view call, F &&work) {
  struct After {
    const std::function<void(std::string_view)> &probe;
    std::string_view call;
    ~After() {
      if (probe)
        probe(call);
    }
  } after{probe, call};
  return work();
}

void pruneFinished(QList<QFuture<void>> &futures) {
  futures.removeIf([](const QFuture<void> &future) { return future.isFinished(); });
}

// The poll: it holds the center only weakly and ends early when cancelled.
QCoro::Task<void> pollAfterDelay(QPointer<PhoneCenter> center, CancelToken token) {
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(PhoneCenter::kPollDelay, token);
  const bool whole = co_await sleep;
  if (!whole || token.isCancelled() || !center)
    co_return;
  if (center->state().is(PhoneState::Kind::ready))
    co_return;
  QCoro::Task<void> refresh = center->refresh();
  co_await refresh;
}

void refreshDetached(PhoneCenter *center) { startDetached(center->refresh(), "refresh the phones"); }

} // namespace

PhoneCenter::PhoneCenter(QObject *parent) : QObject(parent) {}

PhoneCenter::~PhoneCenter() { m_poll.cancel(); }

PhoneCenter &PhoneCenter::shared() {
  // Kept for the whole run, like the core's manager it owns. A waiting
  // backup's words name the program that holds its phone.
  static PhoneCenter *const center = [] {
    auto *made = new PhoneCenter;
    TransferJobTexts::setPhoneHolder([made]() -> std::optional<QString> {
      const PhoneState &state = made->state();
      if (state.kind() == PhoneState::Kind::busy && state.owner())
        return ownerMessage(*state.owner());
      return std::nullopt;
    });
    return made;
  }();
  return *center;
}

void PhoneCenter::setRevision(std::int64_t revision) {
  setIfChanged(this, m_revision, revision, &PhoneCenter::revisionChanged);
}

void PhoneCenter::setNewCount(std::optional<std::int64_t> count, const std::optional<QString> &historyProblem) {
  assertMainThread();
  if (m_newCount == count && m_historyProblem == historyProblem)
    return;
  m_newCount = count;
  m_historyProblem = historyProblem;
  Q_EMIT newCountChanged();
}

void PhoneCenter::contentEdited(const QObject *by, const std::vector<ObjectDelta> &changes) {
  assertMainThread();
  Q_EMIT editedHere(by, changes);
}

void PhoneCenter::forgetListings() {
  assertMainThread();
  if (!m_phone)
    return;
  // Drops what the core keeps, without a word to the phone.
  try {
    m_phone->device->forgetListings();
  } catch (const std::exception &error) {
    qCInfo(lcPhoneCenter, "the phone's listings could not be forgotten: %s", error.what());
  }
}

void PhoneCenter::setLastFolder(const std::optional<Folder> &folder) {
  assertMainThread();
  m_lastFolder = folder;
}

void PhoneCenter::setState(const PhoneState &state) { setIfChanged(this, m_state, state, &PhoneCenter::stateChanged); }

void PhoneCenter::phoneNamesChanged() {
  assertMainThread();
  Q_EMIT phoneChanged();
}

void PhoneCenter::setPhone(const std::shared_ptr<ConnectedPhone> &phone) {
  setAlways(this, m_phone, phone, &PhoneCenter::phoneChanged);
}

void PhoneCenter::start() {
  assertMainThread();
  if (m_manager || m_starting)
    return;
  m_starting = true;
  startDetached(makeManager(), "make the phone manager");
}

QCoro::Task<void> PhoneCenter::makeManager() {
  const QPointer<PhoneCenter> self(this);
  const IOProbe probe = m_ioProbe;
  const bool simulated = qEnvironmentVariableIsSet("VANTORELL_MOCK");
  const QString setting = qEnvironmentVariable("VANTORELL_MOCK");
  // Reading a fixture and building its phone take long for a big one.
  auto make = [probe, simulated, setting] {
    return probed(probe, "manager", [&] {
      return simulated ? PhoneManager::createMockFromUtf8(MockFixture::fromSetting(setting)) : PhoneManager::create();
    });
  };
  std::shared_ptr<PhoneManager> manager;
  std::optional<QString> failure;
  try {
    QCoro::Task<std::shared_ptr<PhoneManager>> call = PhoneIO::run(make);
    manager = co_await call;
  } catch (const std::exception &error) {
    failure = failureText(error);
  }
  if (!self)
    co_return;
  m_starting = false;
  // A simulated phone is built from its fixture's text on the pool thread
  // that read it, and leaves that thread's heap arena holding what the text
  // and its parse took (most of a hundred MB for 100,000 photos), freed but
  // between the phone's own records, where no other thread's work can reuse
  // it: it goes back to the system now.
  if (simulated)
    trimHeapOffMainThread();
  if (failure) {
    setState(PhoneState::failed(kProductName, *failure));
    co_return;
  }
  managerMade(std::move(manager));
}

void PhoneCenter::managerMade(std::shared_ptr<PhoneManager> manager) {
  setAlways(this, m_manager, manager, &PhoneCenter::managerChanged);
  try {
    // On the core's thread: only hand the record to the main thread.
    const QPointer<PhoneCenter> center(this);
    m_manager->watch([center](ManagerEvent event) {
      QCoreApplication *app = QCoreApplication::instance();
      if (!app)
        return;
      QMetaObject::invokeMethod(
          app,
          [center, event = std::move(event)] {
            if (center)
              center->managerEvent(event);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::exception &error) {
    setState(PhoneState::failed(kProductName, failureText(error)));
    return;
  }
  refreshDetached(this);
}

QCoro::Task<void> PhoneCenter::refresh() {
  assertMainThread();
  if (!m_manager)
    co_return;
  if (m_refreshing) {
    m_again = true;
    co_return;
  }
  setIfChanged(this, m_refreshing, true, &PhoneCenter::refreshingChanged);
  const QPointer<PhoneCenter> self(this);
  try {
    QCoro::Task<void> pass = refreshPass();
    co_await pass;
  } catch (const std::exception &error) {
    qCWarning(lcPhoneCenter, "a refresh failed: %s", error.what());
  }
  if (!self)
    co_return;
  setIfChanged(this, m_refreshing, false, &PhoneCenter::refreshingChanged);
  if (std::exchange(m_again, false))
    refreshDetached(this);
}

QCoro::Task<void> PhoneCenter::refreshPass() {
  const QPointer<PhoneCenter> self(this);
  const std::shared_ptr<PhoneManager> manager = m_manager;
  const IOProbe probe = m_ioProbe;
  auto list = [manager, probe] { return probed(probe, "devices", [&] { return manager->devices(); }); };
  std::vector<DeviceSummary> devices;
  std::optional<QString> failure;
  try {
    QCoro::Task<std::vector<DeviceSummary>> call = PhoneIO::run(list);
    devices = co_await call;
  } catch (const std::exception &error) {
    failure = failureText(error);
  }
  if (!self)
    co_return;
  if (failure) {
    setState(PhoneState::failed(kProductName, *failure));
    co_return;
  }
  setIfChanged(this, m_devices, devices, &PhoneCenter::devicesChanged);

  if (m_cableTroubleUntilRetry) {
    lose(std::nullopt);
    setState(PhoneState::cableTrouble());
    co_return;
  }
  if (m_phone &&
      std::none_of(devices.begin(), devices.end(), [&](const DeviceSummary &entry) { return entry.id == m_phone->id; }))
    lose(m_phone->name());

  const auto isClosed = [this](const DeviceSummary &entry) { return m_userClosed.contains(entry.id); };
  if (!devices.empty() && std::all_of(devices.begin(), devices.end(), isClosed)) {
    setState(PhoneState::closed(listedName(devices.front())));
    co_return;
  }

  auto chosen = std::find_if(devices.begin(), devices.end(), [&](const DeviceSummary &entry) {
    return !isClosed(entry) && entry.state != DeviceSummary::State::chargingOnly;
  });
  if (chosen == devices.end())
    chosen = std::find_if(devices.begin(), devices.end(), [&](const DeviceSummary &entry) { return !isClosed(entry); });
  if (chosen == devices.end()) {
    lose(std::nullopt);
    setState(PhoneState::noPhone());
    co_return;
  }
  const DeviceSummary entry = *chosen;

  switch (entry.state) {
  case DeviceSummary::State::available:
  case DeviceSummary::State::open:
  case DeviceSummary::State::locked:
    if (m_phone && m_phone->id == entry.id) {
      QCoro::Task<void> checking = check();
      co_await checking;
    } else {
      // Another phone is still open and listed: let it go first, so that the
      // transfer center ends its jobs before the new phone is attached.
      lose(std::nullopt);
      QCoro::Task<void> opening = open(entry);
      co_await opening;
    }
    break;
  case DeviceSummary::State::busy:
    lose(std::nullopt);
    setState(PhoneState::busy(listedName(entry), entry.owner));
    schedulePoll();
    break;
  case DeviceSummary::State::chargingOnly:
    lose(std::nullopt);
    setState(PhoneState::chargingOnly(listedName(entry), entry.usbDebugging));
    break;
  }
}

QCoro::Task<void> PhoneCenter::open(DeviceSummary entry) {
  if (!m_manager)
    co_return;
  const QPointer<PhoneCenter> self(this);
  const std::shared_ptr<PhoneManager> manager = m_manager;
  const IOProbe probe = m_ioProbe;
  pruneFinished(m_closing);
  // A session the user closed a moment ago must be over before the phone is
  // opened again, or the close would end the new session.
  const QList<QFuture<void>> closing = m_closing;
  auto openPhone = [manager, probe, closing, id = entry.id, usbSerial = entry.serial] {
    for (QFuture<void> close : closing)
      close.waitForFinished();
    return probed(probe, "open", [&] {
      std::shared_ptr<PhoneDevice> device = manager->open(id);
      DeviceDetails details;
      try {
        details = device->details();
      } catch (const PhoneError &error) {
        // A session of the phone from before it was unplugged, that the core
        // had not yet found dead, answers once that it is gone; the phone
        // that is plugged in now is opened afresh.
        if (!error.is(StatusCode::disconnected))
          throw;
        device = manager->open(id);
        details = device->details();
      }
      std::vector<Storage> storages;
      try {
        storages = device->storages();
      } catch (...) {
        // The storage check that follows decides.
      }
      // What a copy to the phone cut off (by the phone, or by a run of this
      // program killed in the middle of it) left under its name is settled
      // before any folder is listed, so that no window shows it as a file.
      // One that can't be settled now is settled by the next copy.
      if (!storages.empty()) {
        try {
          device->settleSends(AppPaths::uploadsJournal());
        } catch (const PhoneError &error) {
          qCWarning(lcPhoneCenter, "what earlier copies to the phone left can't be settled now: %s",
                    qUtf8Printable(error.message));
        }
      }
      return std::make_shared<ConnectedPhone>(id, device, std::move(details), std::move(storages), usbSerial);
    });
  };
  std::shared_ptr<ConnectedPhone> phone;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::shared_ptr<ConnectedPhone>> call = PhoneIO::run(openPhone);
    phone = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self)
    co_return;

  if (failure) {
    const QString name = listedName(entry);
    try {
      std::rethrow_exception(failure);
    } catch (const PhoneError &error) {
      switch (error.status()) {
      case StatusCode::chargingOnly: setState(PhoneState::chargingOnly(name, entry.usbDebugging)); break;
      case StatusCode::locked:
        setState(PhoneState::locked(name));
        schedulePoll();
        break;
      case StatusCode::busy:
        setState(PhoneState::busy(name, error.owner));
        schedulePoll();
        break;
      default:
        setState(PhoneState::failed(name, error.message));
        schedulePoll();
        break;
      }
    } catch (const std::exception &error) {
      setState(PhoneState::failed(name, failureText(error)));
    } catch (...) {
      setState(PhoneState::failed(name, QStringLiteral("An unknown error occurred")));
    }
    co_return;
  }

  ++m_opening;
  setPhone(phone);
  setIfChanged(this, m_battery, phone->details.battery, &PhoneCenter::batteryChanged);
  try {
    // On the phone's change thread: only hand the record to the main thread.
    const QPointer<PhoneCenter> center(this);
    const QString id = phone->id;
    const std::uint64_t opening = m_opening;
    phone->device->subscribe([center, id, opening](DeviceEvent event) {
      QCoreApplication *app = QCoreApplication::instance();
      if (!app)
        return;
      QMetaObject::invokeMethod(
          app,
          [center, id, opening, event = std::move(event)] {
            if (center)
              center->phoneEvent(event, id, opening);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::exception &error) {
    qCWarning(lcPhoneCenter, "the phone's events can't be followed: %s", error.what());
  }
  const DeviceDetails &details = phone->details;
  PhoneRecords::remember(
      {phone->id, details.manufacturer, details.model, details.serial, details.friendlyName, phone->usbSerial});
  TransferCenterInterface::shared().attach(phone);
  QCoro::Task<void> checking = check();
  co_await checking;
}

QCoro::Task<void> PhoneCenter::check() {
  if (!m_phone)
    co_return;
  const std::shared_ptr<ConnectedPhone> phone = m_phone;
  const QPointer<PhoneCenter> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const IOProbe probe = m_ioProbe;
  auto read = [device, probe] { return probed(probe, "storages", [&] { return device->storages(); }); };
  std::vector<Storage> storages;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<Storage>> call = PhoneIO::run(read);
    storages = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  // The answer concerns only the phone it was asked of.
  if (!self || m_phone != phone)
    co_return;

  if (!failure) {
    phone->storages = std::move(storages);
    // Also a different phone opened while the last one was ready is
    // announced: a backup may be waiting for it.
    const bool announce = !m_state.is(PhoneState::Kind::ready) || m_announcedReady.lock() != phone;
    if (!m_state.is(PhoneState::Kind::ready)) {
      setState(PhoneState::ready());
      setRevision(m_revision + 1);
    }
    if (announce) {
      m_announcedReady = phone;
      TransferCenterInterface::shared().phoneReady(phone);
    }
    countNew();
    co_return;
  }

  try {
    std::rethrow_exception(failure);
  } catch (const PhoneError &error) {
    if (error.is(StatusCode::disconnected)) {
      lose(phone->name());
      setState(PhoneState::noPhone());
    } else if (error.is(StatusCode::locked)) {
      phone->storages.clear();
      setState(PhoneState::locked(phone->name()));
      schedulePoll();
    } else {
      setState(PhoneState::failed(phone->name(), error.message));
      schedulePoll();
    }
  } catch (const std::exception &error) {
    setState(PhoneState::failed(phone->name(), failureText(error)));
    schedulePoll();
  } catch (...) {
    setState(PhoneState::failed(phone->name(), QStringLiteral("An unknown error occurred")));
    schedulePoll();
  }
}

QString PhoneCenter::title() const {
  switch (m_state.kind()) {
  case PhoneState::Kind::closed:
  case PhoneState::Kind::chargingOnly:
  case PhoneState::Kind::locked:
  case PhoneState::Kind::busy:
  case PhoneState::Kind::failed: return m_state.shownName();
  case PhoneState::Kind::ready: return m_phone ? m_phone->shownName() : kProductName;
  case PhoneState::Kind::starting:
  case PhoneState::Kind::noPhone:
  case PhoneState::Kind::cableTrouble: break;
  }
  return kProductName;
}

QString PhoneCenter::ownerMessage(const Owner &owner) { return ownerMessage(owner, shared().devices()); }

QString PhoneCenter::ownerMessage(const Owner &owner, const std::vector<DeviceSummary> &devices) {
  const auto speaks = [](const DeviceSummary &entry) {
    return entry.state == DeviceSummary::State::busy && !entry.message.isEmpty();
  };
  // The entry of the phone this owner holds, when the list shows it; another
  // phone's owner would name the wrong application.
  auto found = std::find_if(devices.begin(), devices.end(),
                            [&](const DeviceSummary &entry) { return speaks(entry) && entry.owner == owner; });
  if (found == devices.end())
    found = std::find_if(devices.begin(), devices.end(), speaks);
  if (found != devices.end())
    return found->message;
  if (owner.displayName.trimmed().isEmpty())
    return unknownOwnerText();
  return owner.displayName + QStringLiteral(" has the phone open. ") + owner.fix;
}

void PhoneCenter::mock(const QString &command) {
  if (!m_manager)
    return;
  try {
    m_manager->mockCommand(command);
  } catch (const std::exception &error) {
    qCInfo(lcPhoneCenter, "a simulated-phone command was refused: %s", error.what());
  }
}

void PhoneCenter::managerEvent(const ManagerEvent &event) {
  assertMainThread();
  if (event.type == QStringLiteral("added") || event.type == QStringLiteral("removed")) {
    if (m_churn.record(Clock::shared().now()))
      m_cableTroubleUntilRetry = true;
  }
  if (event.type == QStringLiteral("removed") && event.id)
    m_userClosed.remove(*event.id);
  refreshDetached(this);
}

void PhoneCenter::phoneEvent(const DeviceEvent &event, const QString &phoneId, std::uint64_t opening) {
  assertMainThread();
  // Events of a phone that is no longer the open one (also an earlier opening
  // of the same phone) are stale.
  if (!m_phone || m_phone->id != phoneId || opening != m_opening)
    return;
  if (event.kind == DeviceEvent::Kind::disconnected) {
    lose(m_phone->name());
    refreshDetached(this);
  } else if (event.kind == DeviceEvent::Kind::storageAdded || event.kind == DeviceEvent::Kind::storageRemoved) {
    startDetached(check(), "check the phone's storages");
  } else if ((event.kind == DeviceEvent::Kind::objectAdded || event.kind == DeviceEvent::Kind::objectRemoved ||
              event.kind == DeviceEvent::Kind::objectChanged) &&
             event.handle) {
    objectEvent(event);
    countNew();
  } else {
    setRevision(m_revision + 1);
    countNew();
  }
}

void PhoneCenter::objectEvent(const DeviceEvent &event) {
  qCDebug(lcPhoneCenter, "the phone reports object %u %s%s", *event.handle,
          event.kind == DeviceEvent::Kind::objectAdded     ? "added"
          : event.kind == DeviceEvent::Kind::objectRemoved ? "removed"
                                                           : "changed",
          event.unresolved ? " (it can't be read)" : "");
  // The core told the object as the phone holds it, in the order of the
  // events: the delta is made of the event alone.
  const ObjectDelta delta{
      .kind = event.kind,
      .handle = *event.handle,
      .now = event.kind == DeviceEvent::Kind::objectRemoved ? std::nullopt : event.entry,
      .from = m_revision,
      .to = m_revision + 1,
      .storage = event.storageId.value_or(0),
      .parent = event.parent,
      .folder = event.folder,
  };
  // A change that can't be told leaves the listings to a read of their own.
  if (!event.unresolved) {
    m_deltaRevision = delta.to;
    Q_EMIT objectDelta(delta);
  }
  setRevision(delta.to);
}

void PhoneCenter::stoppedAnswering(const std::shared_ptr<ConnectedPhone> &phone, const QString &message) {
  assertMainThread();
  if (!phone || phone != m_phone || !m_state.is(PhoneState::Kind::ready))
    return;
  setState(PhoneState::failed(phone->name(), message));
  schedulePoll();
}

void PhoneCenter::schedulePoll() {
  m_poll.cancel();
  m_poll = CancelToken();
  startDetached(pollAfterDelay(QPointer<PhoneCenter>(this), m_poll), "poll the phone");
}

void PhoneCenter::lose(const std::optional<QString> &announce) {
  assertMainThread();
  if (!m_phone)
    return;
  const std::shared_ptr<ConnectedPhone> lost = m_phone;
  setPhone(nullptr);
  setNewCount(std::nullopt);
  setIfChanged(this, m_battery, std::nullopt, &PhoneCenter::batteryChanged);
  TransferCenterInterface::shared().detach(lost->id);
  if (announce)
    ToastsInterface::shared().post(kDisconnectedSymbol, *announce + kDisconnectedSuffix, ToastTone::failure);
}

void PhoneCenter::disconnect() {
  assertMainThread();
  if (!m_phone)
    return;
  const std::shared_ptr<ConnectedPhone> phone = m_phone;
  m_userClosed.insert(phone->id);
  const QString name = phone->name();
  lose(std::nullopt);
  // The block holds the phone, and so its handle, until the close has run;
  // the handle itself is freed with the last reference.
  pruneFinished(m_closing);
  m_closing.append(QtConcurrent::run(PhoneIO::pool(), [phone] { phone->device->close(); }));
  setState(PhoneState::closed(name));
}

void PhoneCenter::connectAgain() {
  assertMainThread();
  m_userClosed.clear();
  refreshDetached(this);
}

void PhoneCenter::tryAgain() {
  assertMainThread();
  m_cableTroubleUntilRetry = false;
  m_churn.clear();
  m_userClosed.clear();
  refreshDetached(this);
}

void PhoneCenter::countNew() {
  assertMainThread();
  if (!m_phone)
    return;
  ++m_countsAsked;
  if (m_counting) {
    m_countAgain = true;
    return;
  }
  startDetached(runCounts(), "count the new photos");
}

QCoro::Task<void> PhoneCenter::runCounts() {
  const QPointer<PhoneCenter> self(this);
  m_counting = true;
  do {
    m_countAgain = false;
    const std::shared_ptr<ConnectedPhone> phone = m_phone;
    if (!phone)
      break;
    const std::uint64_t asked = m_countsAsked;
    const std::shared_ptr<PhoneDevice> device = phone->device;
    const QString stateFile = ImportRecord::historyPath();
    const IOProbe probe = m_ioProbe;
    // A count, not the list: the core counts from the folders' listings
    // without writing an entry per photo.
    auto query = [device, stateFile, probe] {
      return probed(probe, "pending", [&] { return device->importPendingCount(stateFile, kNewPhotoOptions); });
    };
    std::optional<std::int64_t> count;
    std::optional<QString> problem;
    try {
      QCoro::Task<std::int64_t> call = PhoneIO::run(query);
      count = co_await call;
    } catch (...) {
      count = std::nullopt; // a failed query leaves the count absent
      problem = ImportRecord::unreadableText(std::current_exception(), stateFile);
    }
    if (!self)
      co_return;
    // Only the newest query for the phone still open counts.
    if (m_phone == phone && asked == m_countsAsked)
      setNewCount(count, problem);
  } while (m_countAgain);
  m_counting = false;
}

} // namespace vantorell
