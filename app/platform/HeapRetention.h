#pragma once
// The C library's heap, set for big folders. A folder or "Photos & Videos"
// with tens of thousands of entries is copied, sorted, grouped and freed on
// every change; by default glibc hands the freed pages back to the kernel and
// faults them in again at the next change, a cost that grows faster than the
// lists (at 50,000 entries it was most of a first paint). Keeping up to 64 MB
// of freed heap, and serving blocks below 32 MB from the heap rather than from
// fresh mappings, turns that into plain reuse. The lists are made on one
// thread and freed on another, so each thread's own arena would keep its own
// 64 MB of freed heap (and its own scraps) beside the others': every thread
// shares one heap, so memory freed anywhere serves the next list. Called
// once, first thing, before any thread starts, by the application (and by
// the benchmarks that measure it).

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantorell::HeapRetention {

inline constexpr int kTrimThreshold = 64 * 1024 * 1024;
inline constexpr int kMmapThreshold = 32 * 1024 * 1024;
inline constexpr int kArenas = 1;

inline void apply() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_ARENA_MAX, kArenas);
#endif
}

} // namespace vantorell::HeapRetention
