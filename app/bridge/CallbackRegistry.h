#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vantorell {

class CallbackBox;

// The process-wide table from callback tokens to their boxes, and the thread
// that ends registrations once their delay has passed.
//
// Tokens count up from 1 and are never reused. Lookups copy the box out under
// the lock; the box's closure always runs, and its last reference always
// drops, outside the lock.
class CallbackRegistry {
public:
  static CallbackRegistry &shared();

  CallbackRegistry(const CallbackRegistry &) = delete;
  CallbackRegistry &operator=(const CallbackRegistry &) = delete;

  // Registers `box`; answers its token as a context pointer (never NULL).
  void *add(std::shared_ptr<CallbackBox> box);

  // The box under `context`, or none.
  std::shared_ptr<CallbackBox> find(const void *context) const;

  // Removes `context` at once. An unknown or NULL context is ignored.
  void remove(const void *context);

  // Removes `context` once the delay has passed, on the release thread.
  void removeLater(const void *context);

  std::chrono::milliseconds delay() const;
  void setDelay(std::chrono::milliseconds delay);

private:
  using Clock = std::chrono::steady_clock;

  CallbackRegistry() = default;
  void releaseLoop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::uint64_t, std::shared_ptr<CallbackBox>> boxes_;
  std::multimap<Clock::time_point, std::uint64_t> due_;
  std::uint64_t next_ = 1;
  std::chrono::milliseconds delay_{std::chrono::seconds(10)};
  bool releasing_ = false; // the release thread runs
};

} // namespace vantorell
