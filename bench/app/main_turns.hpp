#pragma once
// The main thread's event loop run as the application runs it: it rests
// while nothing is to do, so the workers have the processors, and each turn
// is timed. A bench that spun the loop instead would take a processor from
// the workers it waits for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace vantorell::bench {

// Runs the loop until `done()` holds or `limitMs` have passed; returns the
// longest turn in milliseconds. Each turn handles what has arrived without
// waiting for more; between turns the thread sleeps a millisecond.
template <class Done> double runMainUntil(Done &&done, qint64 limitMs) {
  QElapsedTimer clock;
  clock.start();
  double longest = 0;
  while (!done() && clock.elapsed() < limitMs) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
    if (!done())
      QThread::msleep(1);
  }
  return longest;
}

} // namespace vantorell::bench
