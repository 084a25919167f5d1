#pragma once
// The main thread's event loop run as the application runs it: it rests
// while nothing is to do, so the workers have the processors, and each turn
// is timed. A bench that spun the loop instead would take a processor from
// the workers it waits for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <utility>

#include <time.h>

namespace vantorell::bench {

// The calling thread's processor time so far, in milliseconds.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest turn of the loop, by the clock and by the main thread's
// processor time.
struct Turns {
  double wallMs = 0;
  double cpuMs = 0;
};

// Runs the loop until `done()` holds or `limitMs` have passed; answers the
// longest turn. Each turn handles what has arrived without waiting for more;
// between turns the thread sleeps a millisecond.
template <class Done> Turns runMainTurnsUntil(Done &&done, qint64 limitMs) {
  QElapsedTimer clock;
  clock.start();
  Turns longest;
  while (!done() && clock.elapsed() < limitMs) {
    QElapsedTimer turn;
    turn.start();
    const double cpu = threadCpuMs();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest.wallMs = std::max(longest.wallMs, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    longest.cpuMs = std::max(longest.cpuMs, threadCpuMs() - cpu);
    if (!done())
      QThread::msleep(1);
  }
  return longest;
}

// runMainTurnsUntil() by the clock alone: the longest turn in milliseconds.
template <class Done> double runMainUntil(Done &&done, qint64 limitMs) {
  return runMainTurnsUntil(std::forward<Done>(done), limitMs).wallMs;
}

} // namespace vantorell::bench
