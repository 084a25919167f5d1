#pragma once
// The C library's heap, set for big folders. A folder or "Photos & Videos"
// with tens of thousands of entries is copied, sorted, grouped and freed on
// every change; by default glibc hands the freed pages back to the kernel and
// faults them in again at the next change, a cost that grows faster than the
// lists (at 50,000 entries it was most of a first paint). Keeping up to 8 MB
// of freed heap at the top of each arena, and serving blocks below 32 MB from
// the heap rather than from fresh mappings, turns that into plain reuse. Each
// thread keeps its own arena (the C library's default): with one arena for
// all, every allocation of the main thread waited on the one lock that the
// phone's reader holds while it builds a listing's entries (faulting fresh
// heap in, or preempted, with the lock held), and a big folder's load kept the
// window from its event loop for 100-500 ms at a time. Each arena keeps its
// own freed heap, so the retention is small (at 64 MB, the pool threads that
// helped with a load of 100,000 photos each kept their own, far above what
// the listing holds live), and the heap is trimmed where a thread leaves much
// of it freed: after each published page of a big folder, at the end of its
// load, and once a simulated phone is built from its fixture. A list made on
// a worker goes back to that worker's arena wherever it is freed, so the
// lists still reuse their memory.
// Called once, first thing, before any thread starts, by the application (and
// by the benchmarks that measure it).

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantorell::HeapRetention {

inline constexpr int kTrimThreshold = 8 * 1024 * 1024;
inline constexpr int kMmapThreshold = 32 * 1024 * 1024;

inline void apply() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

} // namespace vantorell::HeapRetention
