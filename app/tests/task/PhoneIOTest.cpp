/*
 * Checks that PhoneIO runs closures on pool threads and brings the value or the exception back to
 * the coroutine on the main thread. The tasks start when called and suspend at the await; finish()
 * or waitUntil() then turns the event loop so they can resume. Gate holds closures on their pool
 * threads, which lets a test fix the order of start, cancellation and result without timing
 * anything.
 */
#include "task/PhoneIO.h"

#include "support/Wait.h"
#include "task/CancelToken.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace vantorell;
using vantorell::testing::finish;
using vantorell::testing::waitUntil;

namespace {

// Stands in for the bridge's error: a type of its own with a payload.
struct CodedError : std::runtime_error {
  CodedError(int code, const std::string &message) : std::runtime_error(message), code(code) {}
  int code;
};

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A gate the test opens for closures blocked on a pool thread.
struct Gate {
  // Guards `arrived` and `open`, which pool threads and the main thread both touch.
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool open = false;

  void arrive() {
    std::lock_guard lock(mutex);
    ++arrived;
    changed.notify_all();
  }
  // Waits until `count` closures arrived; answers false when they never do.
  bool awaitArrivals(int count) {
    std::unique_lock lock(mutex);
    // The condition is checked before waiting, so arrivals that came earlier still count. The
    // limit frees the thread when a closure never starts.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void awaitRelease() {
    std::unique_lock lock(mutex);
    // Returns after 20 seconds even if nobody opened the gate, so a failed test doesn't hold a
    // pool thread for good.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
};

struct Caught {
  bool coded = false;
  int code = 0;
  std::string message;
  bool other = false;
  bool resumedOnMain = false;
};

QCoro::Task<Caught> catchFrom(std::function<int()> fn) {
  Caught caught;
  try {
    // The closure's exception is thrown again here, in the coroutine, so ordinary catch clauses
    // see its real type.
    co_await PhoneIO::run(fn);
  } catch (const CodedError &e) {
    caught.coded = true;
    caught.code = e.code;
    caught.message = e.what();
  } catch (...) {
    // Takes what is no CodedError, such as the plain int 42 thrown below.
    caught.other = true;
  }
  caught.resumedOnMain = onMainThread();
  co_return caught;
}

} // namespace

TEST(PhoneIO, ClosureRunsOffTheMainThreadAndTheValueComesBack) {
  auto task = [](bool *closureOnMain) -> QCoro::Task<std::string> {
    std::string value = co_await PhoneIO::run([closureOnMain] {
      *closureOnMain = onMainThread();
      return std::string("listing");
    });
    co_return value + (onMainThread() ? " on main" : " elsewhere");
  };
  // Starts as true, so the false expected below proves that the closure ran and wrote it.
  bool closureOnMain = true;
  EXPECT_EQ(finish(task(&closureOnMain)), "listing on main");
  EXPECT_FALSE(closureOnMain);
}

TEST(PhoneIO, ThrownErrorReachesTheAwaitWithItsTypeAndContent) {
  const Caught coded = finish(catchFrom([]() -> int { throw CodedError(5, "The phone was disconnected"); }));
  EXPECT_TRUE(coded.coded);
  EXPECT_EQ(coded.code, 5);
  EXPECT_EQ(coded.message, "The phone was disconnected");
  EXPECT_TRUE(coded.resumedOnMain);

  const Caught other = finish(catchFrom([]() -> int { throw 42; }));
  EXPECT_TRUE(other.other);
  EXPECT_FALSE(other.coded);
}

TEST(PhoneIO, VoidClosuresAndOtherPoolsWork) {
  auto task = []() -> QCoro::Task<int> {
    int ran = 0;
    // `ran` needs no lock although pool threads raise it: each await ends before the next closure
    // is handed over.
    co_await PhoneIO::run([&ran] { ++ran; });
    co_await PhoneIO::runOn(PhoneIO::thumbnailsPool(), [&ran] { ++ran; });
    co_await PhoneIO::runOn(PhoneIO::factsPool(), [&ran] { ++ran; });
    co_await PhoneIO::runOn(PhoneIO::promisesPool(), [&ran] { ++ran; });
    co_return ran;
  };
  EXPECT_EQ(finish(task()), 4);
  EXPECT_EQ(PhoneIO::thumbnailsPool()->maxThreadCount(), 1);
  EXPECT_EQ(PhoneIO::pool()->objectName(), "vantorell.io");
}

TEST(PhoneIO, TwoSlowClosuresRunAtTheSameTime) {
  auto gate = std::make_shared<Gate>();
  // Each closure waits until both have started: run one after the other,
  // the first would wait in vain.
  auto slow = [](std::shared_ptr<Gate> gate) -> QCoro::Task<bool> {
    auto meet = [gate] {
      gate->arrive();
      return gate->awaitArrivals(2);
    };
    co_return co_await PhoneIO::run(meet);
  };
  // Both calls hand their closure to the pool before either result is awaited; the pool needs two
  // threads for them to meet.
  auto first = slow(gate);
  auto second = slow(gate);
  EXPECT_TRUE(finish(std::move(first)));
  EXPECT_TRUE(finish(std::move(second)));
}

TEST(PhoneIO, CancelledTaskStillGetsItsResultOnTheMainThread) {
  auto gate = std::make_shared<Gate>();
  CancelToken token;
  struct Seen {
    int value = 0;
    bool cancelled = false;
    bool onMain = false;
  };
  auto task = [](std::shared_ptr<Gate> gate, CancelToken token) -> QCoro::Task<Seen> {
    Seen seen;
    auto held = [gate] {
      gate->arrive();
      gate->awaitRelease();
      return 200;
    };
    seen.value = co_await PhoneIO::run(held);
    // The token is only read here and was not given to run(), so cancelling it doesn't take the
    // value away.
    seen.cancelled = token.isCancelled();
    seen.onMain = onMainThread();
    co_return seen;
  }(gate, token);
  // Blocks the main thread without turning the event loop: the closure is surely running, and its
  // result can't have reached the task yet.
  ASSERT_TRUE(gate->awaitArrivals(1));
  token.cancel();
  gate->release();
  const Seen seen = finish(std::move(task));
  EXPECT_EQ(seen.value, 200);
  EXPECT_TRUE(seen.cancelled);
  EXPECT_TRUE(seen.onMain);
}

TEST(PhoneIO, DroppedTaskHandleStillRunsToItsEnd) {
  struct Progress {
    // Atomic because a pool thread writes it; the two plain flags are touched on the main thread
    // alone.
    std::atomic<bool> closureDone{false};
    bool taskDone = false;
    bool onMain = false;
  };
  auto progress = std::make_shared<Progress>();
  {
    // The state comes in as a parameter, which lives in the coroutine's frame. A capture would
    // live in the lambda, a temporary that is gone before the task resumes.
    auto dropped = [](std::shared_ptr<Progress> progress) -> QCoro::Task<void> {
      auto work = [progress] {
        progress->closureDone = true;
        return 7;
      };
      const int value = co_await PhoneIO::run(work);
      progress->taskDone = value == 7;
      progress->onMain = onMainThread();
    }(progress);
  }
  EXPECT_TRUE(waitUntil([&] { return progress->taskDone; }));
  EXPECT_TRUE(progress->closureDone);
  EXPECT_TRUE(progress->onMain);
  // The frame freed itself: the task's copy of `progress` is gone.
  EXPECT_TRUE(waitUntil([&] { return progress.use_count() == 1; }));
}
