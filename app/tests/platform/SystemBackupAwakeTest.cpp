// The keep-awake lock's requests: one in flight, a release meanwhile closes
// the lock on arrival, a pause after a failure, and the sleep delay lock let
// go when a suspend begins and taken again after the resume.
#include "platform/SystemBackupAwake.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorell {
namespace {

using namespace std::chrono_literals;

// The idle lock's requests in `pending`, the sleep delay lock's in
// `delays`; logind's PrepareForSleep through `sleep`.
struct AwakeRequests {
  std::vector<QString> reasons;
  std::vector<std::function<void(std::optional<int>)>> pending;
  std::vector<std::function<void(std::optional<int>)>> delays;
  std::vector<int> closed;
  std::function<void(bool)> sleep;
  int watches = 0;

  SystemBackupAwake make() {
    return SystemBackupAwake(
        [this](SystemBackupAwake::Lock lock, const QString &reason, std::function<void(std::optional<int>)> done) {
          if (lock == SystemBackupAwake::Lock::sleep) {
            delays.push_back(std::move(done));
            return;
          }
          reasons.push_back(reason);
          pending.push_back(std::move(done));
        },
        [this](int descriptor) { closed.push_back(descriptor); },
        [this](std::function<void(bool)> heard) {
          ++watches;
          sleep = std::move(heard);
        });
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

// The delay lock comes once the idle lock is held; logind's announcement
// of a suspend lets it go at once (the computer need not wait out the
// delay), and the resume takes it again while the backup runs, not after.
TEST(SystemBackupAwake, TheSleepDelayGoesBeforeASuspendAndComesBackAfter) {
  testing::FakeClock clock;
  AwakeRequests requests;
  SystemBackupAwake awake = requests.make();
  EXPECT_EQ(requests.watches, 0);
  awake.update(true, "Backing up Pixel");
  EXPECT_TRUE(requests.delays.empty());
  requests.pending[0](7);
  ASSERT_EQ(requests.delays.size(), 1u);
  requests.delays[0](8);
  EXPECT_TRUE(awake.delaysSleep());
  ASSERT_EQ(requests.watches, 1);

  requests.sleep(true);
  EXPECT_FALSE(awake.delaysSleep());
  EXPECT_EQ(requests.closed, std::vector<int>{8});
  EXPECT_TRUE(awake.isOn());
  awake.update(true, "Backing up Pixel");
  EXPECT_EQ(requests.delays.size(), 1u);

  requests.sleep(false);
  ASSERT_EQ(requests.delays.size(), 2u);
  requests.delays[1](9);
  EXPECT_TRUE(awake.delaysSleep());

  // A suspend that begins while the delay is asked for: it is closed when
  // it comes, and the next resume asks again.
  requests.sleep(true);
  requests.sleep(false);
  requests.sleep(true);
  ASSERT_EQ(requests.delays.size(), 3u);
  requests.delays[2](10);
  EXPECT_FALSE(awake.delaysSleep());
  EXPECT_EQ(requests.closed, (std::vector<int>{8, 9, 10}));

  // Released: both locks go, and a resume afterwards asks for nothing.
  requests.sleep(false);
  ASSERT_EQ(requests.delays.size(), 4u);
  requests.delays[3](11);
  awake.update(false, "Backing up a phone");
  EXPECT_FALSE(awake.isOn());
  EXPECT_FALSE(awake.delaysSleep());
  EXPECT_EQ(requests.closed, (std::vector<int>{8, 9, 10, 11, 7}));
  requests.sleep(true);
  requests.sleep(false);
  EXPECT_EQ(requests.delays.size(), 4u);
  EXPECT_EQ(requests.watches, 1);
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
