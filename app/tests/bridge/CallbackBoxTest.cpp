// The callback registry and trampoline, free of Qt: these tests also run
// under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "qx.h"

#include "bridge/CallbackBox.h"
#include "bridge/ReleaseDelay.h"

namespace vantorell {
namespace {

using namespace std::chrono_literals;

using bridgetest::ReleaseDelay;

// The texts a box received, from any thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> texts;

  CallbackBox::Call call() {
    return [this](const std::string &text) {
      std::lock_guard lock(mutex);
      texts.push_back(text);
      arrived.notify_all();
    };
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return texts;
  }
  bool waitFor(const std::string &needle) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 30s, [&] {
      for (const auto &t : texts)
        if (t.find(needle) != std::string::npos)
          return true;
      return false;
    });
  }
};

// Waits until the registration of `context` has ended; false if it never does.
bool waitUntilReleased(const void *context) {
  for (int k = 0; k < 3000; ++k) {
    if (!CallbackBox::find(context))
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(CallbackBox, CallsOnlyWithAContextAndAText) {
  Received received;
  void *context = CallbackBox::registerCall(received.call());
  CallbackBox::trampoline(nullptr, "{}");
  CallbackBox::trampoline(context, nullptr);
  EXPECT_TRUE(received.all().empty());

  CallbackBox::trampoline(context, "{\"type\":\"added\"}");
  EXPECT_EQ(received.all(), std::vector<std::string>{"{\"type\":\"added\"}"});
  CallbackBox::releaseNow(context);
}

TEST(CallbackBox, HandsOverTextAsWellFormedUtf8) {
  Received received;
  void *context = CallbackBox::registerCall(received.call());
  CallbackBox::trampoline(context, "\"a\xFF"
                                   "b\xE2\x82\"");
  CallbackBox::trampoline(context, "\"\xC3\xA9\"");
  EXPECT_EQ(received.all(), (std::vector<std::string>{"\"a\xEF\xBF\xBD"
                                                      "b\xEF\xBF\xBD\"",
                                                      "\"\xC3\xA9\""}));
  CallbackBox::releaseNow(context);
}

TEST(CallbackBox, NothingThrownLeavesTheTrampoline) {
  int calls = 0;
  void *context = CallbackBox::registerCall([&](const std::string &) {
    ++calls;
    throw std::runtime_error("handler failed");
  });
  CallbackBox::trampoline(context, "{}");
  CallbackBox::trampoline(context, "{}");
  EXPECT_EQ(calls, 2);
  CallbackBox::releaseNow(context);
}

TEST(CallbackBox, ReleasedContextsAreNeverCalledNorReused) {
  Received first;
  void *released = CallbackBox::registerCall(first.call());
  CallbackBox::releaseNow(released);
  Received second;
  void *next = CallbackBox::registerCall(second.call());
  EXPECT_NE(next, released);
  EXPECT_NE(next, nullptr);

  CallbackBox::trampoline(released, "late");
  // A token nobody ever registered finds nothing either.
  CallbackBox::trampoline(reinterpret_cast<void *>(~std::uintptr_t{0}), "stray");
  EXPECT_TRUE(first.all().empty());
  EXPECT_TRUE(second.all().empty());
  CallbackBox::releaseNow(next);
  CallbackBox::releaseNow(next); // a second release is ignored
}

TEST(CallbackBox, ReleaseLaterDeliversWithinTheDelayAndDropsAfterIt) {
  // Within the delay: the call still reaches the closure.
  {
    ReleaseDelay delay(1h);
    // The closure may outlive this scope (its release is an hour away), so
    // it holds its own state.
    auto calls = std::make_shared<std::atomic<int>>(0);
    void *context = CallbackBox::registerCall([calls](const std::string &) { ++*calls; });
    CallbackBox::releaseLater(context);
    CallbackBox::trampoline(context, "{\"state\":\"cancelled\"}");
    EXPECT_EQ(calls->load(), 1);
  }
  // After the delay: nothing is called, and the closure with what it held is
  // gone.
  ReleaseDelay delay(1ms);
  auto held = std::make_shared<Received>();
  std::weak_ptr<Received> watch = held;
  void *context = CallbackBox::registerCall([held](const std::string &text) { held->call()(text); });
  held.reset();
  CallbackBox::releaseLater(context);
  ASSERT_TRUE(waitUntilReleased(context));
  EXPECT_TRUE(watch.expired());
  // Had the trampoline kept the box's address, this would touch freed memory.
  CallbackBox::trampoline(context, "{\"state\":\"cancelled\"}");
}

TEST(CallbackBox, CallsRaceReleasesSafely) {
  ReleaseDelay delay(0ms);
  constexpr int kBoxes = 64;
  auto delivered = std::make_shared<std::atomic<int>>(0);
  std::vector<void *> contexts;
  for (int k = 0; k < kBoxes; ++k) {
    // Each closure owns a piece of state it touches on every call.
    auto state = std::make_shared<std::vector<int>>(16, k);
    contexts.push_back(CallbackBox::registerCall([state, delivered](const std::string &) {
      for (int &v : *state)
        v += 1;
      ++*delivered;
    }));
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      while (!go)
        std::this_thread::yield();
      for (int round = 0; round < 50; ++round)
        for (int k = t; k < kBoxes; k += 4)
          CallbackBox::trampoline(contexts[k], "{}");
    });
  go = true;
  for (int k = 0; k < kBoxes; ++k) {
    if (k % 2)
      CallbackBox::releaseNow(contexts[k]);
    else
      CallbackBox::releaseLater(contexts[k]);
  }
  for (auto &t : callers)
    t.join();
  for (void *context : contexts)
    ASSERT_TRUE(waitUntilReleased(context));
  const int before = delivered->load();
  for (void *context : contexts)
    CallbackBox::trampoline(context, "{}");
  EXPECT_EQ(delivered->load(), before);
}

// A queue freed while its job runs: its worker still sends snapshots after
// qx_queue_free returned. Within the delay they reach the closure; once the
// registration has ended they find nothing, and no freed memory is touched.
TEST(CallbackBox, SnapshotsOfAFreedQueue) {
  const auto destination =
      std::filesystem::temp_directory_path() / ("vantorell-callbacks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(destination);
  const std::string request =
      R"({"type":"download","storage_id":65537,"paths":["/DCIM"],"destination":")" + destination.string() + "\"}";

  QXManager *manager = nullptr;
  ASSERT_EQ(qx_manager_new_mock(R"({"speed":1000000})", &manager, nullptr), 0);
  QXDevice *device = nullptr;
  ASSERT_EQ(qx_manager_open(manager, "mock-1", &device, nullptr), 0);

  // Within the delay: the stopping worker's last snapshot arrives.
  {
    auto received = std::make_shared<Received>();
    void *context = CallbackBox::registerCall([received](const std::string &text) { received->call()(text); });
    QXQueue *queue = nullptr;
    ASSERT_EQ(qx_queue_new(device, &CallbackBox::trampoline, context, &queue, nullptr), 0);
    ASSERT_EQ(qx_queue_add(queue, request.c_str(), nullptr, nullptr), 0);
    ASSERT_TRUE(received->waitFor("\"state\":\"running\""));
    qx_queue_free(queue);
    CallbackBox::releaseLater(context);
    EXPECT_TRUE(received->waitFor("\"state\":\"cancelled\"") || received->waitFor("\"state\":\"completed\""));
  }

  // After the delay: the box is gone while the worker still runs; what it
  // sends then finds nothing (a fault here shows under the sanitizers).
  {
    ReleaseDelay delay(0ms);
    auto received = std::make_shared<Received>();
    std::weak_ptr<Received> watch = received;
    void *context = CallbackBox::registerCall([received](const std::string &text) { received->call()(text); });
    QXQueue *queue = nullptr;
    ASSERT_EQ(qx_queue_new(device, &CallbackBox::trampoline, context, &queue, nullptr), 0);
    ASSERT_EQ(qx_queue_add(queue, request.c_str(), nullptr, nullptr), 0);
    ASSERT_TRUE(received->waitFor("\"state\":\"running\""));
    received.reset();
    qx_queue_free(queue);
    CallbackBox::releaseLater(context);
    ASSERT_TRUE(waitUntilReleased(context));
    // Reading the phone waits for the worker's transfer in flight to end.
    EXPECT_EQ(qx_device_stat(device, 65537, "/DCIM", nullptr, nullptr), 0);
    for (int k = 0; k < 3000 && !watch.expired(); ++k)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watch.expired());
  }

  qx_device_free(device);
  qx_manager_free(manager);
  std::error_code ec;
  std::filesystem::remove_all(destination, ec);
}

} // namespace
} // namespace vantorell
