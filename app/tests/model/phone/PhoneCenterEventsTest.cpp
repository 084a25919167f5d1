// The phone center's events: locking, unplugging, cable trouble, the
// coalesced refresh and the new-photo count.

#include "PhoneCenterSupport.h"

#include <QSignalSpy>

using namespace vantorell;
using namespace vantorell::testing;
using namespace std::chrono_literals;

namespace {

// Unplugs the phone and plugs it in again, one step at a time, so that the
// core reports each as its own event.
void replugOnce(PhoneCenter &center) {
  center.mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center.state() == PhoneState::noPhone(); }));
  center.mock(R"({"cmd":"plug"})");
  ASSERT_TRUE(waitUntil([&] { return center.state() == PhoneState::ready(); }));
}

} // namespace

#define replug() ASSERT_NO_FATAL_FAILURE(replugOnce(*center))

TEST_F(PhoneCenterTest, ALockedPhoneIsPolledEveryTwoSecondsUntilUnlocked) {
  startReady();
  mock(R"({"cmd":"lock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::locked("Test Phone"); }));
  settle();
  EXPECT_TRUE(center->phone()->storages.empty());
  EXPECT_EQ(center->title(), "Test Phone");

  for (int poll = 0; poll < 3; ++poll) {
    const int refreshes = gate.count("devices");
    clock.advance(1900ms);
    settle();
    EXPECT_EQ(gate.count("devices"), refreshes) << "not before 2 s";
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return gate.count("devices") == refreshes + 1; }));
    settle();
    EXPECT_EQ(center->state(), PhoneState::locked("Test Phone"));
  }

  mock(R"({"cmd":"unlock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  EXPECT_EQ(center->revision(), 2) << "moved by exactly one";
  EXPECT_EQ(center->phone()->storages.size(), 1u);
  const int refreshes = gate.count("devices");
  clock.advance(2s);
  settle();
  clock.advance(2s);
  settle();
  EXPECT_EQ(gate.count("devices"), refreshes) << "no polling once ready";
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(PhoneCenterTest, UnplugAnnouncesTheLossOnceAndPlugOpensThePhoneAgain) {
  startReady();
  const std::shared_ptr<ConnectedPhone> first = center->phone();
  transfers.calls.clear();
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::noPhone(); }));
  settle();
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].symbol, "eject");
  EXPECT_EQ(toasts.posted[0].title, "Test Phone was disconnected");
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  EXPECT_EQ(toasts.posted[0].id, std::nullopt);
  EXPECT_EQ(center->title(), "Vantorell");
  EXPECT_FALSE(center->phone());
  EXPECT_FALSE(center->newCount());
  EXPECT_FALSE(center->battery());
  EXPECT_EQ(transfers.calls, QStringList{"detach mock-1"});
  EXPECT_EQ(clock.sleepers(), 0) << "no poll without a phone";

  mock(R"({"cmd":"plug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  settle();
  EXPECT_EQ(toasts.posted.size(), 1u) << "no second notice";
  ASSERT_TRUE(center->phone());
  EXPECT_NE(center->phone(), first);
  EXPECT_EQ(center->newCount(), kFixtureNew) << "the new session answers";
  EXPECT_EQ(center->revision(), 2);
  EXPECT_EQ(transfers.calls, (QStringList{"detach mock-1", "attach mock-1", "ready mock-1"}));
}

TEST_F(PhoneCenterTest, PhoneEventsMoveTheRevisionOrCheckTheStorages) {
  startReady();
  QSignalSpy revisions(center.get(), &PhoneCenter::revisionChanged);

  mock(R"({"cmd":"add_file","path":"DCIM/Camera/IMG_0002.jpg","size":10})");
  ASSERT_TRUE(waitUntil([&] { return center->newCount() == kFixtureNew + 1; }));
  EXPECT_EQ(center->revision(), 2);

  const int checks = gate.count("storages");
  PhoneCenterAccess::phoneEvent(*center, "storage_added", "mock-1");
  settle();
  EXPECT_EQ(gate.count("storages"), checks + 1);
  EXPECT_EQ(center->revision(), 2) << "a storage event checks the storages; the state stays ready";

  // Events of another phone, or of an earlier opening of this one, are stale.
  PhoneCenterAccess::phoneEvent(*center, "disconnected", "usb-9");
  PhoneCenterAccess::phoneEvent(*center, "disconnected", "mock-1", 1);
  PhoneCenterAccess::phoneEvent(*center, "object_added", "usb-9");
  settle();
  EXPECT_TRUE(center->phone());
  EXPECT_EQ(center->revision(), 2);
  EXPECT_TRUE(toasts.posted.empty());
  EXPECT_EQ(revisions.size(), 1);

  PhoneCenterAccess::phoneEvent(*center, "other", "mock-1");
  EXPECT_EQ(center->revision(), 3);
  PhoneCenterAccess::phoneEvent(*center, "disconnected", "mock-1");
  EXPECT_FALSE(center->phone());
  EXPECT_EQ(toasts.posted.size(), 1u);
  settle();
  EXPECT_EQ(center->state(), PhoneState::ready()) << "the refresh that follows opens the phone again";
}

// Each object event the core tells becomes one delta, made of the event
// alone: the object as the core read it and where it stands, the revisions
// one after another, and no call to the phone of the center's own.
TEST_F(PhoneCenterTest, EachObjectEventIsOneDeltaMadeOfTheEvent) {
  startReady();
  std::vector<ObjectDelta> deltas;
  QObject::connect(center.get(), &PhoneCenter::objectDelta, center.get(),
                   [&](const ObjectDelta &delta) { deltas.push_back(delta); });
  PhoneDevice &device = *center->phone()->device;
  const std::uint32_t storage = center->phone()->storages.front().id;
  const Entry camera = device.stat(storage, QStringLiteral("/DCIM/Camera"));
  const Entry download = device.stat(storage, QStringLiteral("/Download"));
  const Entry photo = device.stat(storage, QStringLiteral("/DCIM/Camera/IMG_0001.jpg"));
  (void)device.list(storage, QStringLiteral("/DCIM/Camera")); // kept by the core: its path is known
  const std::int64_t start = center->revision();

  mock(R"({"cmd":"add_file","path":"DCIM/Camera/IMG_0002.jpg","size":10})");
  mock(R"({"cmd":"add_file","path":"Download/saved2.jpg","size":10})");
  mock(R"({"cmd":"remove_file","path":"DCIM/Camera/IMG_0001.jpg"})");
  ASSERT_TRUE(waitUntil([&] { return deltas.size() == 3; }));
  settle();
  ASSERT_EQ(deltas.size(), 3u);
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    EXPECT_EQ(deltas[i].from, start + static_cast<std::int64_t>(i)) << i;
    EXPECT_EQ(deltas[i].to, deltas[i].from + 1) << i;
    EXPECT_EQ(deltas[i].storage, storage) << i;
  }
  EXPECT_EQ(center->revision(), deltas.back().to);
  EXPECT_EQ(center->deltaRevision(), deltas.back().to);

  EXPECT_EQ(deltas[0].kind, DeviceEvent::Kind::objectAdded);
  ASSERT_TRUE(deltas[0].now);
  EXPECT_EQ(deltas[0].handle, deltas[0].now->handle);
  EXPECT_EQ(deltas[0].now->path, QStringLiteral("/DCIM/Camera/IMG_0002.jpg"));
  EXPECT_EQ(deltas[0].parent, camera.handle);
  EXPECT_EQ(deltas[0].folder, QStringLiteral("/DCIM/Camera"));

  EXPECT_EQ(deltas[1].kind, DeviceEvent::Kind::objectAdded);
  ASSERT_TRUE(deltas[1].now);
  EXPECT_EQ(deltas[1].now->name, QStringLiteral("saved2.jpg"));
  // The core keeps no listing of its folder: its path is asked of the phone.
  EXPECT_EQ(deltas[1].now->path, QStringLiteral("/Download/saved2.jpg"));
  EXPECT_EQ(deltas[1].parent, download.handle);
  EXPECT_EQ(deltas[1].folder, QStringLiteral("/Download"));

  EXPECT_EQ(deltas[2].kind, DeviceEvent::Kind::objectRemoved);
  EXPECT_EQ(deltas[2].handle, photo.handle);
  EXPECT_EQ(deltas[2].now, std::nullopt);
  EXPECT_EQ(deltas[2].parent, camera.handle);
  EXPECT_EQ(deltas[2].folder, QStringLiteral("/DCIM/Camera"));

  // The delta is the event's: told an object the phone doesn't hold, the
  // center tells it as told, at once, and asks the phone nothing.
  std::map<std::string, int, std::less<>> callsBefore;
  for (const char *call : {"manager", "devices", "open", "storages"})
    callsBefore[call] = gate.count(call);
  Entry made = photo;
  made.handle = 0xDEAD;
  made.name = QStringLiteral("made.jpg");
  made.path = QStringLiteral("/DCIM/Camera/made.jpg");
  const std::int64_t before = center->revision();
  PhoneCenterAccess::told(*center, DeviceEvent{.kind = DeviceEvent::Kind::objectAdded,
                                               .handle = 0xDEAD,
                                               .storageId = storage,
                                               .parent = camera.handle,
                                               .folder = QStringLiteral("/DCIM/Camera"),
                                               .entry = made});
  ASSERT_EQ(deltas.size(), 4u) << "told at once, without a read";
  EXPECT_EQ(deltas[3].now, made);
  EXPECT_EQ(deltas[3].from, before);
  EXPECT_EQ(center->revision(), before + 1);

  // One the core couldn't read moves the revision on alone, so that the
  // listings read their folders again.
  DeviceEvent unresolved;
  unresolved.kind = DeviceEvent::Kind::objectChanged;
  unresolved.handle = photo.handle;
  unresolved.unresolved = true;
  PhoneCenterAccess::told(*center, unresolved);
  EXPECT_EQ(deltas.size(), 4u);
  EXPECT_EQ(center->revision(), before + 2);
  EXPECT_EQ(center->deltaRevision(), before + 1);
  settle();
  for (const auto &[call, count] : callsBefore)
    EXPECT_EQ(gate.count(call), count) << call;
}

TEST_F(PhoneCenterTest, TheSeventhArrivalOrRemovalWithinThirtySecondsIsCableTrouble) {
  startReady();
  clock.advance(31s); // the start-up "added" has left the window
  for (int i = 0; i < 4; ++i) {
    mock(R"({"cmd":"busy","process":"mtp-helper"})");
    mock(R"({"cmd":"free"})");
  }
  for (int i = 0; i < 3; ++i)
    replug();
  EXPECT_FALSE(center->cableTroubleUntilRetry()) << "six, and changes do not count";

  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::cableTrouble(); }));
  EXPECT_TRUE(center->cableTroubleUntilRetry());
  EXPECT_EQ(center->title(), "Vantorell");

  mock(R"({"cmd":"plug"})");
  clock.advance(60s);
  settle();
  EXPECT_EQ(center->state(), PhoneState::cableTrouble()) << "neither plugging nor time clears it";
  EXPECT_FALSE(center->phone());

  center->tryAgain();
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  EXPECT_FALSE(center->cableTroubleUntilRetry());
}

TEST_F(PhoneCenterTest, ArrivalsOutsideTheWindowAreForgotten) {
  startReady();
  clock.advance(31s);
  for (int i = 0; i < 3; ++i)
    replug();
  clock.advance(31s);
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::noPhone(); }));
  settle();
  EXPECT_FALSE(center->cableTroubleUntilRetry());
}

TEST_F(PhoneCenterTest, RefreshesAskedForWhileOneRunsCauseExactlyOneMore) {
  startReady();
  const int before = gate.count("devices");
  gate.hold("devices");
  startDetached(center->refresh(), "test refresh");
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  for (int i = 0; i < 10; ++i)
    finish(center->refresh()); // returns at once
  gate.release();
  settle();
  EXPECT_EQ(gate.count("devices"), before + 2);
}

TEST_F(PhoneCenterTest, OnlyTheNewestCountIsApplied) {
  startReady();
  const int before = gate.count("pending");
  // A window's own query has cleared the count; a new count is taken and held
  // after it was taken.
  center->setNewCount(std::nullopt);
  gate.hold("pending");
  center->countNew();
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  QList<std::optional<std::int64_t>> applied;
  const QObject listening;
  QObject::connect(center.get(), &PhoneCenter::newCountChanged, &listening,
                   [&] { applied.append(center->newCount()); });

  // A photo arrives while the first count is held, and more counts are asked
  // for: one more query runs after it, and only its answer counts.
  mock(R"({"cmd":"add_file","path":"DCIM/Camera/IMG_0002.jpg","size":10})");
  ASSERT_TRUE(waitUntil([&] { return center->revision() == 2; }));
  for (int i = 0; i < 10; ++i)
    center->countNew();
  gate.release();
  settle();
  EXPECT_EQ(applied, (QList<std::optional<std::int64_t>>{kFixtureNew + 1}))
      << "the held answer, older than the photo, is never shown";
  EXPECT_EQ(gate.count("pending"), before + 2);
}

TEST_F(PhoneCenterTest, ACountArrivingAfterUnplugIsDropped) {
  startReady();
  const int before = gate.count("pending");
  gate.hold("pending");
  center->countNew();
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::noPhone(); }));
  gate.release();
  settle();
  EXPECT_FALSE(center->newCount());
  center->countNew(); // no phone: nothing to count
  settle();
  EXPECT_EQ(gate.count("pending"), before + 1);
}
