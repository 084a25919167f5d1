// The named status codes against the failures the simulated phone really
// answers, the device's close, and the narrow entries of the library.
#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "bridge/Bridge.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/StatusCode.h"

namespace vantorell {
namespace {

// Provokes failures on the simulated phone and compares the PhoneError that comes out with its
// named StatusCode and its kind text. Each table row pairs a fixture with a call; thrownBy runs
// the call and hands back the error as a value, so one loop can check them all. The remaining
// tests cover codes without a name, a closed device and the library's static entries. This storage
// id goes into every stat call here.
constexpr std::uint32_t kStatusTestStorage = 65537;

// The error `call` throws; a default PhoneError (code 0) when it throws none.
PhoneError thrownBy(const std::function<void()> &call) {
  // Only PhoneError is caught; another exception type passes through and fails the test.
  try {
    call();
  } catch (const PhoneError &error) {
    return error;
  }
  return {};
}

TEST(StatusCode, NamesTheCodesTheCoreAnswers) {
  struct Case {
    const char *what;
    const char *fixture;
    std::function<void(PhoneManager &)> call;
    StatusCode code;
    const char *kind;
  };
  const auto open = [](PhoneManager &manager) { return manager.open(QStringLiteral("mock-1")); };
  const Case cases[] = {
      {"a path that is not there", "{}",
       [&](PhoneManager &manager) { open(manager)->stat(kStatusTestStorage, QStringLiteral("/nowhere")); },
       StatusCode::notFound, "not_found"},
      {"a locked phone", "{}",
       [&](PhoneManager &manager) {
         // Opened before the lock, so the error comes from reading the storages and not from the
         // open.
         const auto device = open(manager);
         manager.mockCommand(QStringLiteral(R"({"cmd":"lock"})"));
         device->storages();
       },
       StatusCode::locked, "locked"},
      {"an unplugged phone", "{}",
       [&](PhoneManager &manager) {
         // The handle is taken while the phone is still there; stat then fails on a device that is
         // already open.
         const auto device = open(manager);
         manager.mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
         device->stat(kStatusTestStorage, QStringLiteral("/DCIM"));
       },
       StatusCode::disconnected, "disconnected"},
      {"a phone another program holds", R"({"busy_process":"PTPCamera"})",
       [&](PhoneManager &manager) { open(manager); }, StatusCode::busy, "busy"},
      {"a bad simulator command", "{}",
       [](PhoneManager &manager) { manager.mockCommand(QStringLiteral(R"({"cmd":"dance"})")); },
       StatusCode::invalidArgument, "invalid_argument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each row keeps one row's lock or unplug from affecting the next.
    const auto manager = PhoneManager::createMock(QString::fromUtf8(c.fixture));
    const PhoneError error = thrownBy([&] { c.call(*manager); });
    EXPECT_TRUE(error.is(c.code)) << error.code;
    EXPECT_EQ(error.status(), c.code);
    EXPECT_EQ(error.kind, QString::fromUtf8(c.kind));
  }
}

TEST(StatusCode, ACodeWithoutANameIsKeptAsItCame) {
  const PhoneError error(99, QStringLiteral("future"), QStringLiteral("Something new"));
  // The number survives the trip through the enum: 99 comes back as 99 and is not folded into some
  // general code.
  EXPECT_EQ(static_cast<std::int64_t>(error.status()), 99);
  EXPECT_FALSE(error.is(StatusCode::ok));
  EXPECT_EQ(PhoneError(StatusCode::disconnected, QStringLiteral("disconnected"), QStringLiteral("Gone")).code, 5);
}

TEST(PhoneDevice, CloseEndsTheSessionButKeepsTheHandle) {
  const auto manager = PhoneManager::createMock();
  const auto device = manager->open(QStringLiteral("mock-1"));
  EXPECT_NO_THROW(device->details());
  device->close();
  const PhoneError error = thrownBy([&] { device->stat(kStatusTestStorage, QStringLiteral("/DCIM")); });
  // Code 0 is what thrownBy returns when nothing was thrown, so this shows that stat failed
  // without fixing the code.
  EXPECT_NE(error.code, 0);
  EXPECT_FALSE(error.message.isEmpty());
  // A second close is harmless; the phone opens afresh.
  device->close();
  // The closed handle still exists here and does not block a new open.
  EXPECT_NO_THROW(manager->open(QStringLiteral("mock-1"))->details());
}

TEST(Bridge, LibraryEntries) {
  EXPECT_EQ(Bridge::abiVersion(), 1);
  const char *version = Bridge::coreVersion();
  // Must stop the test on null, because strlen below needs a real string.
  ASSERT_NE(version, nullptr);
  EXPECT_GT(std::strlen(version), 0u);

  // Zero is among the ids that must not count as a phone vendor.
  const struct {
    std::uint16_t vendor;
    bool phone;
  } vendors[] = {{0x04E8, true}, {0x18D1, true}, {0x05AC, false}, {0x0000, false}};
  for (const auto &v : vendors)
    EXPECT_EQ(Bridge::isPhoneVendor(v.vendor), v.phone) << std::hex << v.vendor;
}

} // namespace
} // namespace vantorell
