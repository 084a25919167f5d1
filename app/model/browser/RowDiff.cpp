#include "model/browser/RowDiff.h"

#include <unordered_map>

namespace vantorell {

namespace {

using Op = RowDiff::Op;

struct Run {
  int at = 0;
  int count = 0;
};

// Adds row `at` to `runs`, joining the run it follows.
void addToRuns(std::vector<Run> &runs, int at) {
  if (!runs.empty() && runs.back().at + runs.back().count == at)
    ++runs.back().count;
  else
    runs.push_back(Run{at, 1});
}

} // namespace

std::vector<Op> RowDiff::changedRanges(const std::vector<int> &rows, size_t mostRuns) {
  std::vector<Op> ranges;
  for (int row : rows) {
    if (!ranges.empty() && ranges.back().first + ranges.back().count == row)
      ++ranges.back().count;
    else
      ranges.push_back(Op{Op::Kind::changed, row, 1});
  }
  if (ranges.size() > mostRuns)
    return {Op{Op::Kind::changed, rows.front(), rows.back() - rows.front() + 1}};
  return ranges;
}

std::vector<Op> RowDiff::diff(const std::vector<Key> &before, const std::vector<Key> &after, const Same &same,
                              size_t mostRuns) {
  if (before.empty() && after.empty())
    return {};
  if (before.empty() || after.empty())
    return {Op{Op::Kind::reset, 0, 0}};
  // The same keys in the same order (sizes or dates changed in place): a
  // pass without a table of keys. Keys are unique in a list, so a list that
  // names two rows by one key still differs in order somewhere or is told
  // as changes of rows only.
  if (before == after) {
    std::vector<int> changed;
    for (size_t at = 0; at < after.size(); ++at)
      if (!same(at, at))
        changed.push_back(static_cast<int>(at));
    return changed.empty() ? std::vector<Op>{} : changedRanges(changed, mostRuns);
  }
  std::unordered_map<Key, int> rowBefore;
  rowBefore.reserve(before.size());
  for (size_t at = 0; at < before.size(); ++at)
    if (!rowBefore.emplace(before[at], static_cast<int>(at)).second)
      return {Op{Op::Kind::reset, 0, 0}};
  // Each row after found among the rows before: whether the rows kept keep
  // their order, and which changed inside.
  std::vector<char> kept(before.size(), 0);
  std::vector<Run> inserted;
  std::vector<int> changed;
  size_t shared = 0;
  bool inOrder = true;
  int last = -1;
  for (size_t k = 0; k < after.size(); ++k) {
    const auto found = rowBefore.find(after[k]);
    if (found == rowBefore.end()) {
      addToRuns(inserted, static_cast<int>(k));
      continue;
    }
    const int at = found->second;
    if (kept[static_cast<size_t>(at)])
      return {Op{Op::Kind::reset, 0, 0}}; // one key names two rows after
    kept[static_cast<size_t>(at)] = 1;
    ++shared;
    inOrder = inOrder && at > last;
    last = at;
    if (!same(static_cast<size_t>(at), k))
      changed.push_back(static_cast<int>(k));
  }
  if (shared == 0)
    return {Op{Op::Kind::reset, 0, 0}};
  std::vector<Op> ops;
  const auto withChanges = [&] {
    if (!changed.empty())
      for (const Op &range : changedRanges(changed, mostRuns))
        ops.push_back(range);
    return ops;
  };
  const bool sameRows = shared == before.size() && shared == after.size();
  if (!inOrder) {
    ops.push_back(Op{sameRows ? Op::Kind::moved : Op::Kind::rearranged, 0, static_cast<int>(after.size())});
    return withChanges();
  }
  std::vector<Run> removed;
  for (size_t at = 0; at < before.size(); ++at)
    if (!kept[at])
      addToRuns(removed, static_cast<int>(at));
  if (removed.size() + inserted.size() > mostRuns) {
    ops.push_back(Op{Op::Kind::rearranged, 0, static_cast<int>(after.size())});
    return withChanges();
  }
  for (auto run = removed.rbegin(); run != removed.rend(); ++run)
    ops.push_back(Op{Op::Kind::removed, run->at, run->count});
  for (const Run &run : inserted)
    ops.push_back(Op{Op::Kind::inserted, run.at, run.count});
  return withChanges();
}

std::vector<RowDiff::Key> RowDiff::apply(const std::vector<Key> &before, const std::vector<Key> &after,
                                         const std::vector<Op> &ops) {
  std::vector<Key> rows = before;
  for (const Op &op : ops) {
    switch (op.kind) {
    case Op::Kind::removed: rows.erase(rows.begin() + op.first, rows.begin() + op.first + op.count); break;
    case Op::Kind::inserted:
      rows.insert(rows.begin() + op.first, after.begin() + op.first, after.begin() + op.first + op.count);
      break;
    case Op::Kind::changed: break;
    case Op::Kind::moved:
    case Op::Kind::rearranged:
    case Op::Kind::reset: rows = after; break;
    }
  }
  return rows;
}

} // namespace vantorell
