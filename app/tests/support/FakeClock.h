#pragma once
// A clock that stands still until the test advances it. It installs itself as
// the shared clock for its lifetime.

#include "task/Clock.h"
#include "task/WakeUp.h"

#include <QObject>

#include <list>
#include <memory>

namespace vantorell::testing {

class FakeClock final : public Clock {
public:
  FakeClock();
  ~FakeClock() override;
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;

  Instant now() const override { return m_now; }
  QDateTime wallNow() const override { return m_wall; }
  QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken token = {}) override;

  // Moves both times on; sleeps that are then due answer true on the next
  // turn of the event loop.
  void advance(std::chrono::milliseconds by);
  void setWallNow(const QDateTime &wall) { m_wall = wall; }

  // Sleeps that have not been woken yet.
  int sleepers() const;

private:
  struct Sleeper {
    Instant deadline;
    WakeUp *wake;
  };
  Instant m_now;
  QDateTime m_wall;
  std::list<Sleeper> m_sleepers;
  QObject m_context; // ends the cancel connections with the clock
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  Clock *m_previous;
};

} // namespace vantorell::testing
