#pragma once
// Big lists made afresh on every change (a big folder's rows) come from
// fresh mappings of the C library's heap, which the kernel fills page by
// page as they are first written: at 200,000 rows that is about 10,000 page
// faults per change. Asking for huge pages on such a block, before it is
// written, lets the kernel fill it 2 MB at a time where the system allows
// transparent huge pages on request (the common "madvise" setting); elsewhere
// it changes nothing.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantorell::HugePages {

// Blocks smaller than this are left as they are.
inline constexpr std::size_t kFrom = 8 * 1024 * 1024;

// Asks for huge pages on the whole 2 MB spans inside `data`…`data + bytes`,
// a block not written yet.
inline void prefer(void *data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (!data || bytes < kFrom)
    return;
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace vantorell::HugePages
