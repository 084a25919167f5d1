// The keep-awake lock's requests: one in flight, a release meanwhile closes
// the lock on arrival, and a pause after a failure.
#include "platform/SystemBackupAwake.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorell {
namespace {

using namespace std::chrono_literals;

struct AwakeRequests {
  std::vector<QString> reasons;
  std::vector<std::function<void(std::optional<int>)>> pending;
  std::vector<int> closed;

  SystemBackupAwake make() {
    return SystemBackupAwake(
        [this](const QString &reason, std::function<void(std::optional<int>)> done) {
          reasons.push_back(reason);
          pending.push_back(std::move(done));
        },
        [this](int descriptor) { closed.push_back(descriptor); });
  }
};

TEST(SystemBackupAwake, OneRequestInFlightAndReleaseOnArrival) {
  testing::FakeClock clock;
  AwakeRequests requests;
  SystemBackupAwake awake = requests.make();
  awake.update(true, "Backing up Pixel");
  awake.update(true, "Backing up Pixel");
  ASSERT_EQ(requests.pending.size(), 1u);
  EXPECT_FALSE(awake.isOn());
  requests.pending[0](7);
  EXPECT_TRUE(awake.isOn());
  awake.update(false, "Backing up a phone");
  EXPECT_FALSE(awake.isOn());
  EXPECT_EQ(requests.closed, std::vector<int>{7});

  // Released while the request was out: the lock is closed when it comes.
  awake.update(true, "Backing up Pixel");
  awake.update(false, "Backing up a phone");
  ASSERT_EQ(requests.pending.size(), 2u);
  requests.pending[1](8);
  EXPECT_FALSE(awake.isOn());
  EXPECT_EQ(requests.closed, (std::vector<int>{7, 8}));
}

TEST(SystemBackupAwake, WaitsAfterAFailure) {
  testing::FakeClock clock;
  AwakeRequests requests;
  SystemBackupAwake awake = requests.make();
  awake.update(true, "Backing up Pixel");
  requests.pending[0](std::nullopt);
  awake.update(true, "Backing up Pixel");
  EXPECT_EQ(requests.pending.size(), 1u);
  clock.advance(30s);
  awake.update(true, "Backing up Pixel");
  ASSERT_EQ(requests.pending.size(), 2u);
  requests.pending[1](9);
  EXPECT_TRUE(awake.isOn());
}

// Idle sleep is stopped, a suspend the user asks for is only delayed.
TEST(SystemBackupAwake, LocksIdleSleepAndOnlyDelaysAskedForSleep) {
  const QList<QDBusMessage> calls = SystemBackupAwake::inhibitCalls(QStringLiteral("Backing up Pixel"));
  ASSERT_EQ(calls.size(), 2);
  const QList<QVariantList> expected{
      {QStringLiteral("idle"), QStringLiteral("Vantorell"), QStringLiteral("Backing up Pixel"), QStringLiteral("block")},
      {QStringLiteral("sleep"), QStringLiteral("Vantorell"), QStringLiteral("Backing up Pixel"), QStringLiteral("delay")},
  };
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(calls[k].service(), QStringLiteral("org.freedesktop.login1"));
    EXPECT_EQ(calls[k].member(), QStringLiteral("Inhibit"));
    EXPECT_EQ(calls[k].arguments(), expected[k]);
  }
}

} // namespace
} // namespace vantorell
