/*
 * Maps opaque tokens to shared boxes and ends registrations, at once or after a delay. A lookup
 * copies the shared pointer out, while removeLater queues the token with its due time for a
 * release thread that the first such call starts. One mutex guards the table, the queue and the
 * delay, and wake_ tells the thread that the queue changed.
 */
#include "bridge/CallbackRegistry.h"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/CallbackBox.h"

namespace vantorell {

namespace {

std::uint64_t tokenOf(const void *context) { return reinterpret_cast<std::uintptr_t>(context); }

void *contextOf(std::uint64_t token) {
  static_assert(sizeof(void *) >= sizeof(std::uint64_t), "tokens are 64-bit and travel as pointers");
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(token));
}

} // namespace

CallbackRegistry &CallbackRegistry::shared() {
  // Never destroyed: late core calls and the release thread may use it while
  // the process exits.
  static CallbackRegistry *const registry = new CallbackRegistry;
  return *registry;
}

void *CallbackRegistry::add(std::shared_ptr<CallbackBox> box) {
  std::lock_guard lock(mutex_);
  // Counting under the lock keeps two threads from taking the same number; the first box gets 1,
  // the second 2.
  const std::uint64_t token = next_++;
  boxes_.emplace(token, std::move(box));
  return contextOf(token);
}

std::shared_ptr<CallbackBox> CallbackRegistry::find(const void *context) const {
  if (!context)
    return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = boxes_.find(tokenOf(context));
  return it == boxes_.end() ? nullptr : it->second;
}

void CallbackRegistry::remove(const void *context) {
  if (!context)
    return;
  std::shared_ptr<CallbackBox> box;
  {
    std::lock_guard lock(mutex_);
    const auto it = boxes_.find(tokenOf(context));
    if (it == boxes_.end())
      return;
    box = std::move(it->second);
    boxes_.erase(it);
  }
  // The box (and what its closure holds) goes here, outside the lock.
}

void CallbackRegistry::removeLater(const void *context) {
  if (!context)
    return;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // The due time is fixed here, so a later setDelay doesn't move entries already queued.
    due_.emplace(Clock::now() + delay_, tokenOf(context));
    // Only the call that finds releasing_ false starts the thread, so at most one loop runs.
    start = !std::exchange(releasing_, true);
  }
  if (start) {
    try {
      std::thread([this] { releaseLoop(); }).detach();
    } catch (const std::system_error &) {
      // Without a thread the box simply stays registered: a late call is
      // still safe. The next release tries again.
      std::lock_guard lock(mutex_);
      releasing_ = false;
    }
  }
  // Needed for a running thread too: after the delay was shortened, the new entry can be due
  // before the one it waits for.
  wake_.notify_all();
}

std::chrono::milliseconds CallbackRegistry::delay() const {
  std::lock_guard lock(mutex_);
  return delay_;
}

void CallbackRegistry::setDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void CallbackRegistry::releaseLoop() {
  // The name has 15 characters, the most Linux takes besides the terminator; a longer one would be
  // refused.
  pthread_setname_np(pthread_self(), "vantorell-boxes");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto when = due_.begin()->first;
    if (Clock::now() < when) {
      // The wait can end early, so the loop looks at the earliest entry again instead of assuming
      // it is due.
      wake_.wait_until(lock, when);
      continue;
    }
    std::vector<std::shared_ptr<CallbackBox>> released;
    const auto now = Clock::now();
    while (!due_.empty() && due_.begin()->first <= now) {
      const auto it = boxes_.find(due_.begin()->second);
      // The token may be gone already, through remove or an earlier queue entry for it; then only
      // the queue entry is dropped.
      if (it != boxes_.end()) {
        released.push_back(std::move(it->second));
        boxes_.erase(it);
      }
      due_.erase(due_.begin());
    }
    // A closure's destructor may call the registry, which would deadlock on this non-recursive
    // mutex. Entries queued while it is unlocked are seen when the loop starts over.
    lock.unlock();
    released.clear(); // closures are destroyed without the lock
    lock.lock();
  }
}

} // namespace vantorell
