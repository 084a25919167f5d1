#pragma once
// Waiting in tests: the event loop turns until the condition holds. The limit
// only keeps a broken test from hanging; nothing is timed.

#include <qcoro/qcorotask.h>

#include <QTest>

#include <functional>

namespace vantorell::testing {

inline bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 20000); }

// Runs the event loop until `task` is over and answers its result.
template <class T> T finish(QCoro::Task<T> &&task) { return QCoro::waitFor(std::move(task)); }

} // namespace vantorell::testing
