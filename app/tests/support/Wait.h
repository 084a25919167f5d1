#pragma once
// Waiting in tests: the event loop turns until the condition holds. The limit
// only keeps a broken test from hanging, and leaves room for a sanitizer build
// starting a program on a busy two-core machine; nothing is timed.

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace vantorell::testing {

inline bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 60000); }

// Delivers what was posted: `rounds` turns of the event loop, each after
// `eachRound` (e.g. waiting for a pool's calls to end, so their answers are
// posted before the turn).
inline void settle(int rounds = 10, const std::function<void()> &eachRound = {}) {
  for (int round = 0; round < rounds; ++round) {
    if (eachRound)
      eachRound();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Runs the event loop until `task` is over and answers its result.
template <class T> T finish(QCoro::Task<T> &&task) { return QCoro::waitFor(std::move(task)); }

} // namespace vantorell::testing
