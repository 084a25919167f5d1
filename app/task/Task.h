#pragma once
// Long work is a coroutine bound to the main thread: it starts at once, runs on
// the main thread and resumes there after every co_await.

#include <qcoro/qcorotask.h>

namespace vantorell {

template <class T = void> using Task = QCoro::Task<T>;

// Lets `task` run to its end without anyone awaiting it. An exception that
// escapes it is logged with `what` (say "refresh the device list") and dropped.
void startDetached(QCoro::Task<void> &&task, const char *what);

} // namespace vantorell
