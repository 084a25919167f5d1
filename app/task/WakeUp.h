#pragma once
// A one-shot wake-up for the main thread: a coroutine awaits wait(), and the
// first fire() decides the answer and resumes the coroutine on the next turn
// of the event loop. Later fires are ignored, so a timer and a cancellation
// can race for it. It lives in the awaiting coroutine's frame.
//
// The awaiter that wait() hands out only points here: g++ 12 copies an
// awaiter before suspending on it, so state kept in the awaiter itself would
// not be the state that fire() changes.

#include "task/MainThread.h"

#include <coroutine>

namespace vantorell {

class WakeUp {
public:
  struct Awaiter {
    WakeUp *wake;
    bool await_ready() const noexcept { return wake->m_fired; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { wake->m_awaiting = awaiting; }
    bool await_resume() const noexcept { return wake->m_answer; }
  };

  WakeUp() = default;
  WakeUp(const WakeUp &) = delete;
  WakeUp &operator=(const WakeUp &) = delete;

  // co_await wake.wait(): answers the value of the first fire().
  Awaiter wait() { return Awaiter{this}; }

  bool fired() const { return m_fired; }

  void fire(bool answer) {
    if (m_fired)
      return;
    m_fired = true;
    m_answer = answer;
    if (m_awaiting)
      resumeOnMainThread(m_awaiting);
  }

private:
  std::coroutine_handle<> m_awaiting;
  bool m_fired = false;
  bool m_answer = false;
};

} // namespace vantorell
