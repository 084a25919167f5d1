#pragma once
// What turns one list of rows into the next, told as row ranges: the rows of
// the list before and after, each named by a key that is unique in its list
// (an entry's id), and whether a row kept from before changed inside. Pure,
// any thread.
//
// When the rows kept from before keep their order, the runs of rows that go
// are told as removals, from the last run to the first (so each removal's
// rows are where they were before), then the runs that come as insertions,
// from the first to the last (so each insertion's rows are where they will
// be). When the rows kept come in another order, or the runs are more than
// `mostRuns` (a view pays for each run, whatever its length), the change is
// one rearrangement: the views keep what they hold on each row by its key.
// A list that starts or ends empty, shares no row with the one before, or
// names two rows by one key is a reset. The rows kept that changed inside
// are told last, as ranges of rows after.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantorell {

struct RowDiff {
  struct Op {
    enum class Kind {
      removed,    // rows first...first+count-1 of the rows as they are now go
      inserted,   // rows first...first+count-1 of the rows after come
      changed,    // rows first...first+count-1 of the rows after changed inside
      moved,      // the same rows, in another order
      rearranged, // rows come and go, and those kept move or are too scattered to tell by runs
      reset,      // nothing of before is worth keeping
    };
    Kind kind = Kind::reset;
    int first = 0;
    int count = 0;
    bool operator==(const Op &other) const = default;
  };
  using Key = std::uint64_t;
  // Whether row `before` of the list before holds the same as row `after` of
  // the list after (their keys being equal).
  using Same = std::function<bool(size_t before, size_t after)>;

  // The operations that make `after` of `before`.
  static std::vector<Op> diff(const std::vector<Key> &before, const std::vector<Key> &after, const Same &same,
                              size_t mostRuns);
  // The changed rows `rows` (ascending rows of the list after) as ranges:
  // neighbours join; more than `mostRuns` ranges become one from the first to
  // the last.
  static std::vector<Op> changedRanges(const std::vector<int> &rows, size_t mostRuns);
  // Applies `ops` to the keys `before` (what a view does with them): the
  // inserted keys are taken from `after`; a rearrangement or a reset gives
  // `after`.
  static std::vector<Key> apply(const std::vector<Key> &before, const std::vector<Key> &after,
                                const std::vector<Op> &ops);
};

} // namespace vantorell
