#pragma once
// A small shared box for a value that one thread waits for and another
// delivers: every read and write takes the lock for just that access. Held
// by shared_ptr, so that a thread that outlives the waiting caller still
// writes into a live box.

#include <mutex>
#include <utility>

namespace vantorell {

template <class T> class LockedValue {
public:
  explicit LockedValue(T value) : m_value(std::move(value)) {}

  T get() const {
    std::lock_guard lock(m_lock);
    return m_value;
  }
  void set(T value) {
    std::lock_guard lock(m_lock);
    m_value = std::move(value);
  }

private:
  T m_value;
  mutable std::mutex m_lock;
};

} // namespace vantorell
