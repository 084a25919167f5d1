// The row diff as a pure function: old and new keys make removals, then
// insertions, then changes, as ranges; a reorder, many scattered runs, an
// empty side or no shared key make one operation for the whole list; and on
// random lists, applying the operations to the old keys gives the new ones.

#include "model/browser/RowDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vantorell;

namespace rowdifftest {

using Op = RowDiff::Op;
using Kind = Op::Kind;
using Keys = std::vector<RowDiff::Key>;

constexpr size_t kMostRuns = 4;

Op removed(int first, int count) { return Op{Kind::removed, first, count}; }
Op inserted(int first, int count) { return Op{Kind::inserted, first, count}; }
Op changed(int first, int count) { return Op{Kind::changed, first, count}; }

// Keys at or above 100 hold something else than the key 100 less does: the
// same row changed inside.
RowDiff::Key keyOf(RowDiff::Key key) { return key % 100; }

std::vector<Op> diffOf(const Keys &before, const Keys &after) {
  Keys beforeKeys, afterKeys;
  for (RowDiff::Key key : before)
    beforeKeys.push_back(keyOf(key));
  for (RowDiff::Key key : after)
    afterKeys.push_back(keyOf(key));
  return RowDiff::diff(
      beforeKeys, afterKeys, [&](size_t was, size_t now) { return before[was] == after[now]; }, kMostRuns);
}

std::string describe(const std::vector<Op> &ops) {
  std::string text;
  for (const Op &op : ops)
    text += std::to_string(static_cast<int>(op.kind)) + "(" + std::to_string(op.first) + "," +
            std::to_string(op.count) + ") ";
  return text;
}

TEST(RowDiffTest, OldAndNewKeysMakeTheseOperations) {
  struct Case {
    const char *what;
    Keys before;
    Keys after;
    std::vector<Op> ops;
  };
  const std::vector<Case> cases = {
      {"nothing to nothing", {}, {}, {}},
      {"the same rows", {1, 2, 3}, {1, 2, 3}, {}},
      {"rows after the rows", {1, 2, 3}, {1, 2, 3, 4, 5}, {inserted(3, 2)}},
      {"rows before and between", {2, 4}, {1, 2, 3, 4}, {inserted(0, 1), inserted(2, 1)}},
      {"rows removed, the last run first", {1, 2, 3, 4, 5, 6}, {1, 4}, {removed(4, 2), removed(1, 2)}},
      {"removals before insertions",
       {1, 2, 3, 5},
       {0, 1, 3, 4},
       {removed(3, 1), removed(1, 1), inserted(0, 1), inserted(3, 1)}},
      {"one row changed inside", {1, 2, 3}, {1, 102, 3}, {changed(1, 1)}},
      {"neighbours changed make one range", {1, 2, 3, 4}, {101, 102, 3, 104}, {changed(0, 2), changed(3, 1)}},
      {"more changed ranges than are told make one",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {101, 2, 103, 4, 105, 6, 107, 8, 109, 10},
       {changed(0, 9)}},
      {"a change told in the rows after, after an insertion", {1, 3}, {1, 2, 103}, {inserted(1, 1), changed(2, 1)}},
      {"the same rows in another order", {1, 2, 3}, {3, 1, 102}, {Op{Kind::moved, 0, 3}, changed(2, 1)}},
      {"rows come and go and those kept move", {1, 2, 3}, {3, 4, 1}, {Op{Kind::rearranged, 0, 3}}},
      {"more runs than are told", {1, 3, 5, 7, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {Op{Kind::rearranged, 0, 10}}},
      {"the first rows", {}, {1, 2}, {Op{Kind::reset, 0, 0}}},
      {"the last row gone", {1}, {}, {Op{Kind::reset, 0, 0}}},
      {"another folder", {1, 2, 3}, {4, 5}, {Op{Kind::reset, 0, 0}}},
      {"one key naming two rows", {1, 1, 2}, {1, 2}, {Op{Kind::reset, 0, 0}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(describe(diffOf(c.before, c.after)), describe(c.ops)) << c.what;
}

// Random lists that share some keys, in the same or another order: the
// operations, applied in order to the old keys, give the new keys; each step
// stays within the rows it has.
TEST(RowDiffTest, ApplyingTheOperationsToTheOldKeysGivesTheNewOnes) {
  std::mt19937 random(102);
  for (int round = 0; round < 2000; ++round) {
    const int size = static_cast<int>(random() % 40);
    Keys before;
    std::set<RowDiff::Key> used;
    while (static_cast<int>(before.size()) < size) {
      const RowDiff::Key key = random() % 80;
      if (used.insert(key).second)
        before.push_back(key);
    }
    Keys after;
    for (RowDiff::Key key : before)
      if (random() % 4 != 0)
        after.push_back(key);
    const int added = static_cast<int>(random() % 10);
    for (int k = 0; k < added; ++k) {
      const RowDiff::Key key = 80 + random() % 80;
      if (used.insert(key).second)
        after.insert(after.begin() + static_cast<long>(random() % (after.size() + 1)), key);
    }
    if (round % 5 == 0 && after.size() > 1)
      std::swap(after.front(), after.back());
    const std::vector<Op> ops = RowDiff::diff(
        before, after, [](size_t, size_t) { return true; }, kMostRuns);
    Keys rows = before;
    for (const Op &op : ops) {
      if (op.kind == Kind::removed) {
        ASSERT_LE(op.first + op.count, static_cast<int>(rows.size())) << describe(ops);
      }
      if (op.kind == Kind::inserted) {
        ASSERT_LE(op.first, static_cast<int>(rows.size())) << describe(ops);
      }
      rows = RowDiff::apply(rows, after, {op});
    }
    ASSERT_EQ(rows, after) << "round " << round << ": " << describe(ops);
    const bool whole = std::any_of(ops.begin(), ops.end(), [](const Op &op) {
      return op.kind == Kind::moved || op.kind == Kind::rearranged || op.kind == Kind::reset;
    });
    // Runs are told as ranges unless too many, or the rows kept moved.
    if (!whole && !ops.empty()) {
      EXPECT_LE(ops.size(), kMostRuns) << describe(ops);
    }
  }
}

} // namespace rowdifftest
