#pragma once
// Letting go of big values off the main thread. Freeing a listing of 100,000
// entries (three strings each) takes the main thread tens of milliseconds; a
// list that is replaced is handed to a thread of its own that drops it there,
// unless someone else still holds it.

#include <memory>

namespace vantorell {

// Drops `value`: on the release thread when this is its last holder, else at
// once (the last holder frees it).
void releaseOffMainThread(std::shared_ptr<const void> value);

// Hands the heap's freed memory back to the system on the release thread,
// after whatever it was given to drop before.
void trimHeapOffMainThread();

} // namespace vantorell
