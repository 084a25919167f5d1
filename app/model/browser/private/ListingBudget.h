#pragma once
// Whether a folder's listing fits in the memory this program may use: a
// folder that doesn't is refused with a sentence before it is read, rather
// than read until the system kills the program.

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class ListingBudget {
public:
  // What one listed entry costs while a folder is read and shown, counted
  // from before the core reads any of it (the budget is asked with the
  // folder's count of objects, before its first page): the core's listing and
  // its reading, the page texts, the window's listing and rows, and the copy
  // each page's reading makes. bench/memory-probe measures it: a folder of a
  // million entries peaks about 1,130 bytes an entry above the memory in use
  // when its count is known, one of 280,000 about 1,100 (its peak, 467 MB
  // by VmHWM under a 512 MB limit, still below it). Where the core already
  // keeps the folder's listing (the new-photo count read it) that listing is
  // in use already, and an entry costs less.
  static constexpr std::int64_t kBytesPerEntry = 1100;
  // Kept aside beyond what is in use when the folder is asked for: the
  // window's own work (sorting, thumbnails, a copy) while the folder shows.
  static constexpr std::int64_t kReserveBytes = 64 * 1024 * 1024;

  // `limit`: the bytes the program may use; `inUse`: the bytes it uses now.
  ListingBudget(std::int64_t limit, std::int64_t inUse, std::int64_t bytesPerEntry = kBytesPerEntry,
                std::int64_t reserve = kReserveBytes);

  // The budget of this process now: its memory limit and resident size, or
  // the one a test set.
  static ListingBudget current();
  // Makes current() answer `budget` (none: this process's own again), so
  // that a test measures folders of a few entries against a small budget.
  static void setCurrentForTests(std::optional<ListingBudget> budget);

  std::int64_t limit() const { return m_limit; }
  std::int64_t inUse() const { return m_inUse; }
  // The most entries a folder may hold to be shown (0 when nothing is left).
  std::int64_t maxEntries() const;
  bool fits(std::int64_t total) const { return total <= maxEntries(); }
  // The read-error sentence of a folder of `total` entries that doesn't fit:
  // "This folder holds 1,000,000 items, more than Vantorell can show within
  // the memory it may use (512 MB)."
  QString refusal(std::int64_t total) const;

  // ---- The memory limit ----------------------------------------------------
  // The limit of the memory cgroup that /proc/self/cgroup (its text given)
  // names, below `root` (normally /sys/fs/cgroup): cgroup v1's
  // memory/…/memory.limit_in_bytes, else v2's …/memory.max; the lowest limit
  // on the way from the group up to the root counts. None when no group
  // limits memory ("max", or v1's "no limit" of about 2^63).
  static std::optional<std::int64_t> cgroupLimit(const QString &procSelfCgroup, const QString &root);
  // The smaller of this process's cgroup limit and the physical memory.
  static std::int64_t memoryLimit();
  // This process's resident memory, from /proc/self/statm; 0 when unknown.
  static std::int64_t residentBytes();

private:
  std::int64_t m_limit;
  std::int64_t m_inUse;
  std::int64_t m_bytesPerEntry;
  std::int64_t m_reserve;
};

} // namespace vantorell
