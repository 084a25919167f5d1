// The manager handle over the simulated phone (and once over USB).
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/CallbackBox.h"
#include "bridge/Collector.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/ReleaseDelay.h"

namespace vantorell {
namespace {

using bridgetest::Collector;
using bridgetest::eventually;

using bridgetest::ReleaseDelay;

// Drives PhoneManager through scans, opens, simulator commands and watches, and checks what comes
// back as device summaries, PhoneError fields and ManagerEvent records. Every test builds its own
// manager. A Collector supplies the watch handler and records the events with the thread each came
// on, so a test can read the replay at once and wait for later events. The lifetime tests drop
// their shared pointers and look through weak ones to see what is still owned, with ReleaseDelay
// setting how long a replaced or released callback box lingers.
TEST(PhoneManager, ListsAndOpensTheSimulatedPhone) {
  auto manager = PhoneManager::createMock();
  EXPECT_TRUE(manager->isMock());
  const auto devices = manager->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, QStringLiteral("mock-1"));
  EXPECT_EQ(devices[0].state, DeviceSummary::State::available);

  auto device = manager->open(QStringLiteral("mock-1"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->manager(), manager);
  // The list above was taken before the open, so the state is read from a fresh call.
  EXPECT_EQ(manager->devices()[0].state, DeviceSummary::State::open);

  try {
    manager->open(QStringLiteral("mock-9"));
    // FAIL returns from the test body, so a call that throws nothing cannot pass unnoticed.
    FAIL() << "opened a phone that is not there";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.kind, QStringLiteral("not_found"));
  }
}

TEST(PhoneManager, FixturesAndTheirErrors) {
  // The plain fixture lists one phone; this one lists two.
  auto charging = PhoneManager::createMock(QStringLiteral(R"({"charging_only":true})"));
  EXPECT_EQ(charging->devices().size(), 2u);

  try {
    // A complete JSON object followed by more text is refused as a whole, not read up to the end
    // of the object.
    PhoneManager::createMock(QStringLiteral("{} x"));
    FAIL() << "made a manager from a bad fixture";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 14);
    EXPECT_TRUE(e.message.startsWith(QStringLiteral("fixture: trailing characters"))) << e.message.toStdString();
  }

  auto busy = PhoneManager::createMock(QStringLiteral(R"({"busy_process":"PTPCamera","busy_apps":["Photos"]})"));
  const auto devices = busy->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].state, DeviceSummary::State::busy);
  ASSERT_TRUE(devices[0].owner);
  // The fixture names only the process; the simulator supplies the pid.
  EXPECT_EQ(devices[0].owner->pid, 4242);
  try {
    busy->open(QStringLiteral("mock-1"));
    FAIL() << "opened a busy phone";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 2);
    ASSERT_TRUE(e.owner);
    EXPECT_EQ(e.owner->process, QStringLiteral("PTPCamera"));
  }
  // After "free" the same manager can open the phone it has just refused.
  busy->mockCommand(QStringLiteral(R"({"cmd":"free"})"));
  EXPECT_NO_THROW(busy->open(QStringLiteral("mock-1")));
  EXPECT_THROW(busy->mockCommand(QStringLiteral(R"({"cmd":"dance"})")), PhoneError);
}

TEST(PhoneManager, OverUsbRefusesSimulatorCommands) {
  auto manager = PhoneManager::create();
  EXPECT_FALSE(manager->isMock());
  try {
    manager->mockCommand(QStringLiteral(R"({"cmd":"lock"})"));
    FAIL() << "a USB manager took a simulator command";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 13);
    EXPECT_EQ(e.kind, QStringLiteral("unsupported"));
  }
}

TEST(PhoneManager, WatchReplaysKnownPhonesBeforeItReturns) {
  auto manager = PhoneManager::createMock();
  manager->devices(); // the first scan makes the phone known
  auto events = std::make_shared<Collector<ManagerEvent>>();
  manager->watch(events->handler());
  // Read without waiting: the replay has to be complete when watch returns, and it ran on the
  // calling thread.
  const auto replayed = events->records();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].type, QStringLiteral("added"));
  ASSERT_TRUE(replayed[0].device);
  EXPECT_EQ(replayed[0].device->id, QStringLiteral("mock-1"));
  EXPECT_EQ(events->threads()[0], std::this_thread::get_id());

  manager->mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
  // The removal may arrive after mockCommand returns, so this waits. It is matched by id, not by a
  // device record.
  EXPECT_TRUE(events->waitFor(
      [](const ManagerEvent &e) { return e.type == QLatin1String("removed") && e.id == QLatin1String("mock-1"); }));
}

TEST(PhoneManager, ASecondWatchKeepsTheFirstBoxForTheDelay) {
  // Within the delay the first box, and what its handler holds, still exists;
  // events reach the second handler only.
  {
    // An hour cannot run out during the block, so the first box outlives its replacement. The
    // block's end restores the old delay before the next ReleaseDelay saves it.
    ReleaseDelay delay(std::chrono::hours(1));
    auto manager = PhoneManager::createMock();
    manager->devices();
    auto first = std::make_shared<Collector<ManagerEvent>>();
    std::weak_ptr<Collector<ManagerEvent>> firstAlive = first;
    manager->watch(first->handler());
    auto second = std::make_shared<Collector<ManagerEvent>>();
    manager->watch(second->handler());
    ASSERT_EQ(second->records().size(), 1u); // its own replay
    // Counted before the unplug, so an equal count later shows that the removal did not reach the
    // first handler.
    const auto firstCount = first->records().size();
    // From here only the handler inside the first box keeps the first collector alive.
    first.reset();
    EXPECT_FALSE(firstAlive.expired());
    manager->mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
    EXPECT_TRUE(second->waitFor([](const ManagerEvent &e) { return e.type == QLatin1String("removed"); }));
    ASSERT_FALSE(firstAlive.expired());
    EXPECT_EQ(firstAlive.lock()->records().size(), firstCount);
  }
  // After the delay it is gone.
  ReleaseDelay delay(std::chrono::milliseconds(1));
  auto manager = PhoneManager::createMock();
  auto first = std::make_shared<Collector<ManagerEvent>>();
  std::weak_ptr<Collector<ManagerEvent>> firstAlive = first;
  manager->watch(first->handler());
  first.reset();
  // Replacing the watch is what starts the first box's delay; the new collector lives on through
  // its handler alone.
  manager->watch(std::make_shared<Collector<ManagerEvent>>()->handler());
  EXPECT_TRUE(eventually([&] { return firstAlive.expired(); }));
}

TEST(PhoneManager, ReleaseEndsTheWatchAfterTheDelay) {
  ReleaseDelay delay(std::chrono::milliseconds(100));
  auto manager = PhoneManager::createMock();
  auto events = std::make_shared<Collector<ManagerEvent>>();
  std::weak_ptr<Collector<ManagerEvent>> alive = events;
  manager->watch(events->handler());
  events.reset();
  std::weak_ptr<PhoneManager> gone = manager;
  manager.reset();
  // The manager goes at once, since its watch does not own it; only the box with the handler waits
  // out the delay.
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(eventually([&] { return alive.expired(); }));
}

TEST(PhoneManager, DevicesKeepTheirManager) {
  auto manager = PhoneManager::createMock();
  auto device = manager->open(QStringLiteral("mock-1"));
  std::weak_ptr<PhoneManager> weak = manager;
  manager.reset();
  // The open device is now the manager's only owner, and it still works: stat succeeds through it.
  // Dropping the device then frees both.
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(device->stat(65537, QStringLiteral("/Documents/notes.txt")).size, 22);
  device.reset();
  EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace vantorell
