#pragma once
// A way to stop one hand-over of a dragged item before its copy ends. The
// drag that asked for the copy stops it when no drop took the items; the
// transfer center cancels the copy's job then. Copies share one state.
// stop() and onStop() run on the main thread; stopped() on any thread.
//
// It also carries the copy's progress the other way: the transfer center
// reports its job's bytes, and the drag that waits for the copy follows them
// (report(), onProgress() and progress(): main thread).

#include <QtGlobal>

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

  // The bytes copied so far and in all, as the copy's job reports them.
  struct Progress {
    qint64 done = 0;
    qint64 total = 0;
  };
  void report(qint64 done, qint64 total) const {
    std::function<void(Progress)> follower;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->progress = {done, total};
      follower = m_state->follower;
    }
    if (follower)
      follower({done, total});
  }
  Progress progress() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->progress;
  }
  // Called with every report from now on.
  void onProgress(std::function<void(Progress)> follower) const {
    std::lock_guard lock(m_state->mutex);
    m_state->follower = std::move(follower);
  }

private:
  struct State {
    std::mutex mutex;
    bool stopped = false;
    std::function<void()> action;
    Progress progress;
    std::function<void(Progress)> follower;
  };
  std::shared_ptr<State> m_state;
};

} // namespace vantorell
