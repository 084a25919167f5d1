// Records that callbacks hand over, collected from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorell::bridgetest {

// Made with std::make_shared: its handlers hold it, since a callback may
// still come after the test is done with it.
template <class T> class Collector : public std::enable_shared_from_this<Collector<T>> {
public:
  // A handler that adds each record, noting the thread it came on.
  std::function<void(T)> handler() {
    return [self = this->shared_from_this()](T record) { self->add(std::move(record)); };
  }

  void add(T record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    threads_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
  }

  std::vector<T> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

  // Waits (up to a generous bound, so a hang fails instead of blocking)
  // until a record satisfies `test`.
  bool waitFor(const std::function<bool(const T &)> &test) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const T &r : records_)
        if (test(r))
          return true;
      return false;
    });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> records_;
  std::vector<std::thread::id> threads_;
};

// Polls `done` until it holds, up to a generous bound.
inline bool eventually(const std::function<bool()> &done) {
  for (int k = 0; k < 3000; ++k) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

} // namespace vantorell::bridgetest
