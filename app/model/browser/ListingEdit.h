#pragma once
// How one listing differs from the one before it, when one object changed:
// an entry added at its end, one removed, or one replaced where it stands.
// The listing tells it beside its new entries, so that whoever arranges them
// (EntryList, the columns) takes in that one entry rather than the list.

#include "bridge/Entry.h"

#include <cstdint>
#include <optional>

namespace vantorell {

struct ListingEdit {
  enum class Kind { added, removed, replaced };
  Kind kind = Kind::added;
  // The entry's id (the one removed, or replaced: a replacement keeps it).
  std::uint64_t id = 0;
  // The entry as it is now: the one added, or what replaced the row.
  std::optional<Entry> now;
};

} // namespace vantorell
