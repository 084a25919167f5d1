/*
 * Lets coroutines sleep on time that moves only by advance(). Each sleepFor() lists a deadline
 * with a pointer to its own wake-up, then suspends; advance() or a cancel fires it, and the
 * resumed coroutine removes its entry.
 */
#include "support/FakeClock.h"

namespace vantorell::testing {

FakeClock::FakeClock()
    : m_now(Instant{} + std::chrono::hours(1000)), m_wall(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime)),
      m_previous(&Clock::shared()) {
  Clock::setShared(this);
}

FakeClock::~FakeClock() {
  *m_alive = false;
  Clock::setShared(m_previous);
}

QCoro::Task<bool> FakeClock::sleepFor(std::chrono::milliseconds duration, CancelToken token) {
  if (token.isCancelled())
    co_return false;
  if (duration <= std::chrono::milliseconds::zero())
    co_return true;
  // A sleep cancelled just before the clock goes resumes after it: it then
  // leaves the clock alone.
  const std::shared_ptr<bool> alive = m_alive;
  WakeUp wake;
  // A list keeps this iterator valid while other sleeps come and go.
  auto entry = m_sleepers.insert(m_sleepers.end(), Sleeper{m_now + duration, &wake});
  auto connection =
      QObject::connect(token.notifier(), &CancelNotifier::cancelled, &m_context, [&wake] { wake.fire(false); });
  const bool whole = co_await wake.wait();
  if (!*alive)
    co_return false;
  QObject::disconnect(connection);
  m_sleepers.erase(entry);
  co_return whole;
}

void FakeClock::advance(std::chrono::milliseconds by) {
  m_now += by;
  m_wall = m_wall.addMSecs(by.count());
  // A deadline just reached counts as due: a 100 ms sleep wakes after two advances of 50.
  for (Sleeper &sleeper : m_sleepers)
    if (sleeper.deadline <= m_now)
      sleeper.wake->fire(true);
}

int FakeClock::sleepers() const {
  int count = 0;
  // Fired sleeps stay listed until their coroutines resume, so they are skipped here.
  for (const Sleeper &sleeper : m_sleepers)
    count += sleeper.wake->fired() ? 0 : 1;
  return count;
}

} // namespace vantorell::testing
