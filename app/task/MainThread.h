#pragma once
// Hands a suspended coroutine back to the main thread.

#include <coroutine>

namespace vantorell {

// Resumes `handle` on the main thread's event loop, from any thread. The
// resumption always waits for the next turn of the loop, also when called on
// the main thread, so that it never runs inside the caller's own stack (a
// timer's signal, a pool thread's closure). Without an application object
// there is no loop to resume on and the coroutine stays suspended.
void resumeOnMainThread(std::coroutine_handle<> handle);

} // namespace vantorell
