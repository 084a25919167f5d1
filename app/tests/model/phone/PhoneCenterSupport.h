#pragma once
// What the phone center's tests share: a way into its private steps, a gate
// that counts and holds its blocking calls, a transfer center that keeps the
// order of its calls, and a fixture over the simulated phone.

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "bridge/PhoneManager.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/PhoneCenter.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include "support/FakeClock.h"
#include "support/FakeToasts.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace vantorell::testing {

struct PhoneCenterAccess {
  static constexpr const char *kObjectReadsFail = "testObjectReadsFail";
  static void setProbe(PhoneCenter &center, std::function<void(std::string_view)> probe) {
    center.m_ioProbe = std::move(probe);
  }
  static void setPhone(PhoneCenter &center, const std::shared_ptr<ConnectedPhone> &phone) {
    ++center.m_opening;
    center.setPhone(phone);
  }
  // An event of the phone opened `openingsAgo` openings before the current one,
  // `type` as the core names its kind.
  static void phoneEvent(PhoneCenter &center, const QString &type, const QString &phoneId, int openingsAgo = 0) {
    DeviceEvent event;
    event.kind = Decoder::read<DeviceEvent::Kind>(Json(type.toStdString()));
    center.phoneEvent(event, phoneId, center.m_opening - openingsAgo);
  }
  // An object event of the open phone (one the simulated phone doesn't send
  // itself, such as for a change made through the device), told as the core
  // tells it: the object read by its handle, with where it stands; one gone
  // again told as removed, one that can't be read (see failObjectReads)
  // unresolved.
  static void objectEvent(PhoneCenter &center, DeviceEvent::Kind kind, std::uint32_t handle) {
    DeviceEvent event;
    event.kind = kind;
    event.handle = handle;
    if (kind != DeviceEvent::Kind::objectRemoved && center.property(kObjectReadsFail).toBool()) {
      event.unresolved = true;
    } else if (kind != DeviceEvent::Kind::objectRemoved) {
      try {
        const Entry entry = center.phone()->device->object(handle);
        event.storageId = entry.storageId;
        event.parent = entry.parent;
        if (!entry.path.isEmpty()) {
          const QString folder = entry.path.left(entry.path.lastIndexOf(u'/'));
          event.folder = folder.isEmpty() ? QStringLiteral("/") : folder;
        }
        event.entry = entry;
      } catch (const PhoneError &error) {
        if (!error.is(StatusCode::notFound))
          event.unresolved = true;
        else
          event.kind = DeviceEvent::Kind::objectRemoved;
      }
    }
    told(center, event);
  }
  // An event of the open phone as the core told it, the object it names
  // already read.
  static void told(PhoneCenter &center, const DeviceEvent &event) {
    center.phoneEvent(event, center.phone()->id, center.m_opening);
  }
  // Makes the reads of the objects events name fail: those of objectEvent,
  // and, on the simulated phone, every read of one object it adds from now
  // on (its folders' listings still list them), so that the core tells
  // their events unresolved.
  static void failObjectReads(PhoneCenter &center, bool fail) {
    center.setProperty(kObjectReadsFail, fail);
    center.mock(fail ? QStringLiteral(R"({"cmd":"unreadable_objects"})")
                     : QStringLiteral(R"({"cmd":"readable_objects"})"));
  }
};

// Counts the center's blocking calls by name and holds those named by hold()
// on their pool thread, after the call itself has run, until release().
class CallGate {
public:
  std::function<void(std::string_view)> probe() {
    return [state = m_state](std::string_view call) {
      std::unique_lock lock(state->mutex);
      ++state->counts[std::string(call)];
      if (state->holding != call)
        return;
      ++state->waiting;
      state->changed.wait(lock, [&] { return state->holding != call; });
      --state->waiting;
    };
  }
  void hold(const std::string &call) {
    std::lock_guard lock(m_state->mutex);
    m_state->holding = call;
  }
  void release() {
    {
      std::lock_guard lock(m_state->mutex);
      m_state->holding.clear();
    }
    m_state->changed.notify_all();
  }
  int waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
  }
  int count(const std::string &call) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->counts.find(call);
    return found == m_state->counts.end() ? 0 : found->second;
  }

private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string holding;
    int waiting = 0;
    std::map<std::string, int, std::less<>> counts;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Records the calls of the phone center in order, as "attach mock-1",
// "ready mock-1", "detach mock-1".
class OrderedTransferCenter final : public TransferCenterInterface {
public:
  OrderedTransferCenter() { TransferCenterInterface::setShared(this); }
  ~OrderedTransferCenter() override { TransferCenterInterface::setShared(nullptr); }

  void attach(const std::shared_ptr<ConnectedPhone> &phone) override {
    calls.push_back(QStringLiteral("attach ") + phone->id);
  }
  void phoneReady(const std::shared_ptr<ConnectedPhone> &phone) override {
    calls.push_back(QStringLiteral("ready ") + phone->id);
  }
  void detach(const QString &phoneId) override { calls.push_back(QStringLiteral("detach ") + phoneId); }
  TransferJob *copyToPhone(const QList<QUrl> &, const std::shared_ptr<ConnectedPhone> &, quint32, const QString &,
                           SameNames, const QHash<QString, SameNames> &) override {
    return nullptr;
  }
  std::exception_ptr fulfil(const Entry &, const QUrl &, const FulfilStop &) override { return nullptr; }

  QStringList calls;
};

// A phone center over the simulated phone, with the fake clock, notices,
// transfer center and user defaults, and its own data folder.
class PhoneCenterTest : public ::testing::Test {
protected:
  static inline const QByteArray kFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                            R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
                                            R"({"path":"Pictures/Screenshots/shot.png","size":10},)"
                                            R"({"path":"Movies/clip.mp4","size":10},)"
                                            R"({"path":"Download/saved.jpg","size":10},)"
                                            R"({"path":"Documents/notes.txt","size":10}]})";
  // The photos and videos of kFixture in DCIM, Pictures, Movies and
  // Screenshots.
  static constexpr std::int64_t kFixtureNew = 3;

  PhoneCenterTest() : m_data("VANTORELL_DATA_DIR", m_dataDir.path().toUtf8()) {}

  void TearDown() override {
    gate.release();
    center.reset();
    settle();
  }

  // Starts the center on the simulated phone of `fixture`.
  void start(const QByteArray &fixture = kFixture) {
    const ScopedEnv mock("VANTORELL_MOCK", fixture);
    PhoneCenterAccess::setProbe(*center, gate.probe());
    center->start();
    // The manager is made on the pool; what follows starts from it.
    ASSERT_TRUE(waitUntil([&] { return center->manager() || center->state().is(PhoneState::Kind::failed); }));
  }
  // Starts, waits for the phone to be ready and for every call to end.
  void startReady(const QByteArray &fixture = kFixture) {
    start(fixture);
    ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
    settle();
  }

  // Lets every blocking call end and every task that waits for one go on,
  // until the center is idle. Events that the core sends from its own
  // threads are waited for with waitUntil instead.
  static void settle() {
    vantorell::testing::settle(25, [] { PhoneIO::pool()->waitForDone(); });
  }
  // Lets every thumbnail and media facts call end and its answer arrive.
  static void settleMedia() {
    for (int round = 0; round < 10; ++round) {
      PhoneIO::thumbnailsPool()->waitForDone();
      PhoneIO::factsPool()->waitForDone();
      settle();
    }
  }

  void mock(const char *command) { center->mock(QString::fromUtf8(command)); }

  FakeClock clock;
  ScopedDefaults defaults;
  FakeToasts toasts;
  OrderedTransferCenter transfers;
  CallGate gate;
  std::unique_ptr<PhoneCenter> center = std::make_unique<PhoneCenter>();

private:
  QTemporaryDir m_dataDir;
  ScopedEnv m_data;
};

} // namespace vantorell::testing
