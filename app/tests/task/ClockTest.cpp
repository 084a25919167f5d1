/*
 * Checks sleeping on the shared clock, first with a FakeClock that moves only by advance(), then
 * with the system clock. A sleep answers true when it ran its time and false when its token was
 * cancelled. sleepInto() starts at once and writes the answer through a pointer, so a test can
 * look while the sleep is pending, and the optional must outlive it.
 */
#include "task/Clock.h"

#include "support/FakeClock.h"
#include "support/Wait.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace vantorell;
using namespace std::chrono_literals;
using vantorell::testing::FakeClock;
using vantorell::testing::finish;
using vantorell::testing::waitUntil;

namespace {

// Starts a sleep on the shared clock and notes its answer when it ends.
QCoro::Task<void> sleepInto(std::chrono::milliseconds duration, CancelToken token, std::optional<bool> *answer) {
  *answer = co_await Clock::shared().sleepFor(duration, token);
}

} // namespace

TEST(FakeClock, EndsASleepWhenAdvancedPastItsDeadline) {
  FakeClock clock;
  EXPECT_EQ(&Clock::shared(), &clock);
  const Clock::Instant start = clock.now();
  const QDateTime wallStart = clock.wallNow();
  std::optional<bool> answer;
  auto sleeping = sleepInto(2s, {}, &answer);
  // Calling the coroutine ran it up to its first suspension, so the sleeper is already counted.
  EXPECT_EQ(clock.sleepers(), 1);

  clock.advance(1999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(clock.sleepers(), 1);

  // 1999 ms + 1 ms is exactly the 2 s deadline, and reaching it is enough to end the sleep.
  clock.advance(1ms);
  EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, true);
  EXPECT_EQ(clock.sleepers(), 0);
  EXPECT_EQ(clock.now() - start, 2s);
  EXPECT_EQ(wallStart.msecsTo(clock.wallNow()), 2000);
}

TEST(FakeClock, CancellationEndsASleepAtOnce) {
  FakeClock clock;
  CancelToken token;
  std::optional<bool> answer;
  auto sleeping = sleepInto(2s, token, &answer);
  token.cancel();
  EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, false);
  EXPECT_EQ(clock.sleepers(), 0);
  // A later advance finds nothing to wake.
  clock.advance(5s);
  QCoreApplication::processEvents();
  EXPECT_EQ(answer, false);
}

TEST(FakeClock, RestoresTheSystemClockWhenGone) {
  Clock *system = &Clock::shared();
  {
    FakeClock clock;
    EXPECT_NE(&Clock::shared(), system);
  }
  EXPECT_EQ(&Clock::shared(), system);
}

TEST(SystemClock, CancellationEndsALongSleep) {
  CancelToken token;
  std::optional<bool> answer;
  auto sleeping = sleepInto(1h, token, &answer);
  // The timer fires only once waitUntil() turns the event loop, so the cancellation meets a sleep
  // already pending.
  QTimer::singleShot(0, [token] { token.cancel(); });
  EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, false);
}

TEST(SystemClock, CancellationFromAnotherThreadEndsTheSleepOnTheMainThread) {
  CancelToken token;
  std::optional<bool> answer;
  auto sleeping = sleepInto(1h, token, &answer);
  // Joined first, so the cancellation is complete before the event loop turns.
  std::thread([token] { token.cancel(); }).join();
  EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, false);
}

TEST(SystemClock, AnAlreadyCancelledTokenSleepsNotAtAll) {
  CancelToken token;
  token.cancel();
  EXPECT_FALSE(finish(Clock::shared().sleepFor(1h, token)));
}

TEST(SystemClock, AShortSleepRunsToItsEnd) {
  const Clock::Instant before = Clock::shared().now();
  EXPECT_TRUE(finish(Clock::shared().sleepFor(5ms)));
  // Only a lower bound: a busy machine may wake the sleeper later.
  EXPECT_GE(Clock::shared().now() - before, 5ms);
}
