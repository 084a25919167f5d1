#pragma once
// The application's time: every sleep and timer of the models goes through the
// shared clock, so that tests of polls, time windows, reminders and schedules
// run in milliseconds on a fake one.

#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>

#include <chrono>

namespace vantorell {

class Clock {
public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for intervals and deadlines.
  virtual Instant now() const = 0;
  // Wall-clock time, for what people read and what is stored.
  virtual QDateTime wallNow() const = 0;
  // Sleeps on the main thread. Answers true when the whole duration passed,
  // false when `token` was cancelled first (at once when it already was).
  virtual QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken token = {}) = 0;

  // The clock the application uses: the system clock unless a test installed
  // another. Main thread.
  static Clock &shared();
  // Installs `clock` (not owned) as the shared clock; nullptr restores the
  // system clock.
  static void setShared(Clock *clock);
};

} // namespace vantorell
