#pragma once
// A way to stop one hand-over of a dragged item before its copy ends. The
// drag that asked for the copy stops it when no drop took the items; the
// transfer center cancels the copy's job then. Copies share one state.
// stop() and onStop() run on the main thread; stopped() on any thread.

#include <functional>
#include <memory>
#include <mutex>

namespace vantorell {

class FulfilStop {
public:
  FulfilStop() : m_state(std::make_shared<State>()) {}

  // Marks the hand-over stopped and runs the action given to onStop, once.
  void stop() const {
    std::function<void()> action;
    {
      std::lock_guard lock(m_state->mutex);
      if (m_state->stopped)
        return;
      m_state->stopped = true;
      action = std::move(m_state->action);
    }
    if (action)
      action();
  }

  bool stopped() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stopped;
  }

  // What stop() does; run at once when the hand-over is stopped already.
  void onStop(std::function<void()> action) const {
    {
      std::lock_guard lock(m_state->mutex);
      if (!m_state->stopped) {
        m_state->action = std::move(action);
        return;
      }
    }
    if (action)
      action();
  }

private:
  struct State {
    std::mutex mutex;
    bool stopped = false;
    std::function<void()> action;
  };
  std::shared_ptr<State> m_state;
};

} // namespace vantorell
