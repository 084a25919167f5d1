#include "views/files/EntryListRows.h"

#include "task/ReleaseLater.h"

#include <algorithm>
#include <utility>

namespace vantorell {

EntryListRows::EntryListRows(QObject *parent)
    : QAbstractListModel(parent), m_entries(std::make_shared<const std::vector<Entry>>()) {}

// The rows shown go off the main thread with the last who holds them.
EntryListRows::~EntryListRows() { releaseOffMainThread(std::move(m_entries)); }

int EntryListRows::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_entries->size()) - m_hiddenCount;
}

QModelIndex EntryListRows::indexOf(std::uint64_t id) const {
  const int at = row(id);
  return at < 0 ? QModelIndex() : index(at);
}

void EntryListRows::rebuildRows() { m_rowsMade = false; }

const QHash<std::uint64_t, int> &EntryListRows::rowsById() const {
  if (m_rowsMade)
    return m_rows;
  m_rowsMade = true;
  m_rows.clear();
  const std::vector<Entry> &entries = *m_entries;
  m_rows.reserve(static_cast<qsizetype>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k)
    m_rows.insert(entries[k].id(), static_cast<int>(k));
  return m_rows;
}

void EntryListRows::follow(const EntryList::Change &change) {
  if (!change.after || change.after == m_entries)
    return;
  // The list shown until now is let go off the main thread once replaced.
  struct ReleaseShown {
    std::shared_ptr<const std::vector<Entry>> held;
    ~ReleaseShown() { releaseOffMainThread(std::move(held)); }
  } releaseShown{m_entries};
  using Kind = EntryList::Op::Kind;
  // Rows made before this model followed the list: it starts over.
  if (change.before != m_entries) {
    beginResetModel();
    m_entries = change.after;
    rebuildRows();
    endResetModel();
    return;
  }
  std::vector<EntryList::Op> removed, inserted;
  bool shown = false;
  for (const EntryList::Op &op : change.ops) {
    switch (op.kind) {
    case Kind::reset:
      beginResetModel();
      m_entries = change.after;
      rebuildRows();
      endResetModel();
      shown = true;
      break;
    case Kind::moved:
      relayout(change.after, QAbstractItemModel::VerticalSortHint);
      shown = true;
      break;
    case Kind::rearranged:
      relayout(change.after, QAbstractItemModel::NoLayoutChangeHint);
      shown = true;
      break;
    case Kind::removed: removed.push_back(op); break;
    case Kind::inserted: inserted.push_back(op); break;
    case Kind::changed:
      if (!shown) {
        if (!removed.empty() || !inserted.empty())
          removeThenInsert(change.after, removed, inserted);
        else
          m_entries = change.after; // the same ids in the same order: the rows' map holds
        shown = true;
      }
      Q_EMIT dataChanged(index(op.first), index(op.first + op.count - 1));
      break;
    }
  }
  if (!shown) {
    if (!removed.empty() || !inserted.empty())
      removeThenInsert(change.after, removed, inserted);
    else
      m_entries = change.after;
  }
}

void EntryListRows::removeThenInsert(Rows fresh, const std::vector<EntryList::Op> &removed,
                                     const std::vector<EntryList::Op> &inserted) {
  std::vector<Run> insertRuns;
  int insertCount = 0;
  for (const EntryList::Op &op : inserted) {
    insertRuns.push_back(Run{op.first, op.count});
    insertCount += op.count;
  }
  // The rows of `fresh` with the insertions still hidden: what the rows
  // show between the last removal and the first insertion.
  const auto showFreshWithInsertsHidden = [&] {
    m_entries = std::move(fresh);
    rebuildRows();
    m_hidden = insertRuns;
    m_hiddenFrom = 0;
    m_hiddenCount = insertCount;
  };
  if (!removed.empty()) {
    // The list before stays until its last run goes; runs go from the last
    // one, so the rows before a run are as they were.
    m_hidden.clear();
    for (auto op = removed.rbegin(); op != removed.rend(); ++op)
      m_hidden.push_back(Run{op->first, op->count});
    m_hiddenFrom = m_hidden.size();
    m_hiddenCount = 0;
    for (size_t r = m_hidden.size(); r-- > 0;) {
      const Run run = m_hidden[r];
      beginRemoveRows({}, run.at, run.at + run.count - 1);
      m_hiddenFrom = r;
      m_hiddenCount += run.count;
      if (r == 0)
        showFreshWithInsertsHidden();
      endRemoveRows();
    }
  } else {
    showFreshWithInsertsHidden();
  }
  // The new list is read from the start, its runs shown one by one from the
  // first: the rows before a run are then all shown, so its rows are its
  // indexes in the new list.
  for (size_t r = 0; r < m_hidden.size(); ++r) {
    const Run run = m_hidden[r];
    beginInsertRows({}, run.at, run.at + run.count - 1);
    m_hiddenFrom = r + 1;
    m_hiddenCount -= run.count;
    if (m_hiddenFrom == m_hidden.size())
      m_hidden.clear();
    endInsertRows();
  }
  m_hidden.clear();
  m_hiddenFrom = 0;
  m_hiddenCount = 0;
}

void EntryListRows::relayout(Rows fresh, QAbstractItemModel::LayoutChangeHint hint) {
  Q_EMIT layoutAboutToBeChanged({}, hint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint64_t> ids;
  ids.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex &old : before)
    ids.push_back(old.row() >= 0 && old.row() < rowCount() ? entry(old.row()).id() : 0);
  m_entries = std::move(fresh);
  rebuildRows();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype k = 0; k < before.size(); ++k) {
    const int at = rowsById().value(ids[static_cast<size_t>(k)], -1);
    after << (at < 0 ? QModelIndex() : index(at, before[k].column()));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, hint);
}

int EntryListRows::listRow(int row) const {
  int at = row;
  for (size_t h = m_hiddenFrom; h < m_hidden.size() && m_hidden[h].at <= at; ++h)
    at += m_hidden[h].count;
  return at;
}

int EntryListRows::shownRow(int at) const {
  int before = 0;
  for (size_t h = m_hiddenFrom; h < m_hidden.size() && m_hidden[h].at <= at; ++h) {
    if (at < m_hidden[h].at + m_hidden[h].count)
      return -1;
    before += m_hidden[h].count;
  }
  return at - before;
}

void EntryListRows::showRows(Rows rows) {
  if (!rows)
    rows = std::make_shared<const std::vector<Entry>>();
  if (rows == m_entries)
    return;
  beginResetModel();
  releaseOffMainThread(std::exchange(m_entries, std::move(rows)));
  rebuildRows();
  endResetModel();
}

} // namespace vantorell
