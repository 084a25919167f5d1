/*
 * Supplies the system clock and the pointer that can replace it. A sleep ends by whichever comes
 * first, its timer or the token's signal, and both fire the same wake-up with their answer.
 */
#include "task/Clock.h"

#include "task/WakeUp.h"

#include <QTimer>

namespace vantorell {

namespace {

class SystemClock final : public Clock {
public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  QDateTime wallNow() const override { return QDateTime::currentDateTime(); }

  QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken token) override {
    if (token.isCancelled())
      co_return false;
    // Tested after the token: a zero sleep answers false on a cancelled token and otherwise true,
    // without starting a timer.
    if (duration <= std::chrono::milliseconds::zero())
      co_return true;
    WakeUp wake;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&wake] { wake.fire(true); });
    // The timer is the context: the connection ends with this sleep.
    QObject::connect(token.notifier(), &CancelNotifier::cancelled, &timer, [&wake] { wake.fire(false); });
    if (token.isCancelled()) // cancelled on another thread while connecting
      wake.fire(false);
    else
      timer.start(duration);
    const bool whole = co_await wake.wait();
    co_return whole;
  }
};

SystemClock &systemClock() {
  static SystemClock clock;
  return clock;
}

// A plain pointer without a lock; an installed clock must outlive its use here.
Clock *installedClock = nullptr;

} // namespace

Clock &Clock::shared() { return installedClock ? *installedClock : systemClock(); }

void Clock::setShared(Clock *clock) { installedClock = clock; }

} // namespace vantorell
