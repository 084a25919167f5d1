#include "views/files/EntryListModel.h"
#include "model/text/ShownText.h"

#include "task/ReleaseLater.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "views/files/KindGlyph.h"

#include <algorithm>

namespace vantorell {

EntryListModel::EntryListModel(BrowserModel &model, QObject *parent) : QAbstractListModel(parent), m_model(&model) {
  connect(&model.listing(), &FolderListing::entriesChanged, this, &EntryListModel::refresh);
  connect(&model.newPhotos(), &NewPhotoMarks::newKeysChanged, this, &EntryListModel::refresh);
  for (auto signal :
       {&EntryArrangement::sortKeyChanged, &EntryArrangement::ascendingChanged, &EntryArrangement::queryTextChanged,
        &EntryArrangement::photoFilterChanged, &EntryArrangement::visibleChanged})
    connect(&model.arrangement(), signal, this, &EntryListModel::refresh);
  for (auto signal : {&PhoneSearch::wholeResultsChanged, &PhoneSearch::searchWholePhoneChanged})
    connect(&model.search(), signal, this, &EntryListModel::refresh);
  connect(&model.selection(), &EntrySelection::selectionChanged, this, &EntryListModel::selectionChanged);
  m_entries = model.arrangement().visibleSnapshot();
  m_selected = model.selection().ids();
  rebuildRows();
}

int EntryListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_entries->size()) - m_hiddenCount;
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return {};
  const Entry &shown = entry(index.row());
  switch (role) {
  case Qt::DisplayRole: return ShownText::name(shown.name);
  case Qt::EditRole: return shown.name;
  case IdRole: return QVariant::fromValue<qulonglong>(shown.id());
  case PathRole: return shown.path;
  case IsFolderRole: return shown.isFolder;
  case SizeRole: return QVariant::fromValue<qlonglong>(shown.size);
  case ModifiedRole: return shown.modified ? QVariant::fromValue<qlonglong>(*shown.modified) : QVariant();
  case KindRole: return shown.kind;
  case SymbolRole: return KindGlyph::symbol(shown);
  case SelectedRole: return m_selected.contains(shown.id());
  case Qt::AccessibleDescriptionRole: return whereFound(shown);
  default: return {};
  }
}

QString EntryListModel::whereFound(const Entry &shown) const {
  // The results of a whole-phone search come from any folder: each says
  // which, as the folders of its path.
  if (!m_model || !m_model->search().isWholePhoneSearch())
    return {};
  const QStringList parts = shown.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList folders;
  for (qsizetype at = 0; at + 1 < parts.size(); ++at)
    folders << ShownText::name(parts[at]);
  if (folders.isEmpty())
    return QStringLiteral("In the top folder");
  return QStringLiteral("In ") + folders.join(QStringLiteral(" › "));
}

QHash<int, QByteArray> EntryListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(PathRole, "path");
  names.insert(IsFolderRole, "isFolder");
  names.insert(SizeRole, "size");
  names.insert(ModifiedRole, "modified");
  names.insert(KindRole, "kind");
  names.insert(SymbolRole, "symbol");
  names.insert(SelectedRole, "selected");
  return names;
}

QModelIndex EntryListModel::indexOf(std::uint64_t id) const {
  const int at = row(id);
  return at < 0 ? QModelIndex() : index(at);
}

void EntryListModel::rebuildRows() {
  m_rows.clear();
  const std::vector<Entry> &entries = *m_entries;
  m_rows.reserve(static_cast<qsizetype>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k)
    m_rows.insert(entries[k].id(), static_cast<int>(k));
}

void EntryListModel::refresh() {
  if (!m_model)
    return;
  // The model hands out the same list until something it depends on changes;
  // then a new one, compared here once with the one shown.
  std::shared_ptr<const std::vector<Entry>> snapshot = m_model->arrangement().visibleSnapshot();
  if (snapshot == m_entries)
    return;
  // The list shown until now is let go off the main thread once replaced.
  struct ReleaseShown {
    std::shared_ptr<const std::vector<Entry>> held;
    ~ReleaseShown() { releaseOffMainThread(std::move(held)); }
  } releaseShown{m_entries};
  const std::vector<Entry> &fresh = *snapshot;
  const std::shared_ptr<const std::vector<Entry>> previous = m_entries; // kept alive while compared
  const std::vector<Entry> &shown = *previous;
  if (fresh == shown) {
    m_entries = std::move(snapshot);
    return;
  }

  const bool sameOrder =
      fresh.size() == shown.size() && std::equal(fresh.begin(), fresh.end(), shown.begin(),
                                                 [](const Entry &a, const Entry &b) { return a.id() == b.id(); });
  if (sameOrder) {
    std::vector<int> changed;
    for (size_t k = 0; k < fresh.size(); ++k)
      if (!(fresh[k] == shown[k]))
        changed.push_back(static_cast<int>(k));
    m_entries = std::move(snapshot);
    rowsChanged(changed);
    return;
  }

  // The same entries in another order: move the rows, keep the views'
  // persistent indexes on their entries. Each entry's row before is found
  // through the rows held, and the rows held are then renumbered in place:
  // no second table of 100,000 ids is built.
  if (fresh.size() == shown.size() && static_cast<size_t>(m_rows.size()) == shown.size()) {
    const size_t n = fresh.size();
    std::vector<int> rowBefore(n);
    std::vector<int> rowAfter(n, -1);
    bool sameSet = true;
    for (size_t k = 0; k < n && sameSet; ++k) {
      const auto found = m_rows.constFind(fresh[k].id());
      sameSet = found != m_rows.constEnd() && rowAfter[static_cast<size_t>(*found)] < 0;
      if (sameSet) {
        rowBefore[k] = *found;
        rowAfter[static_cast<size_t>(*found)] = static_cast<int>(k);
      }
    }
    if (sameSet) {
      Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
      const QModelIndexList before = persistentIndexList();
      QModelIndexList after;
      after.reserve(before.size());
      for (const QModelIndex &old : before)
        after << index(rowAfter[static_cast<size_t>(old.row())], old.column());
      std::vector<int> changed;
      for (size_t k = 0; k < n; ++k)
        if (!(fresh[k] == shown[static_cast<size_t>(rowBefore[k])]))
          changed.push_back(static_cast<int>(k));
      for (size_t k = 0; k < n; ++k)
        m_rows[fresh[k].id()] = static_cast<int>(k);
      m_entries = std::move(snapshot);
      changePersistentIndexList(before, after);
      Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
      rowsChanged(changed);
      return;
    }
  }

  if (insertOrRemove(snapshot) || replaceSome(snapshot))
    return;

  beginResetModel();
  m_entries = std::move(snapshot);
  rebuildRows();
  endResetModel();
}

bool EntryListModel::insertOrRemove(std::shared_ptr<const std::vector<Entry>> &snapshot) {
  const std::vector<Entry> &fresh = *snapshot;
  const std::shared_ptr<const std::vector<Entry>> previous = m_entries; // kept alive while compared
  const std::vector<Entry> &shown = *previous;
  // A list that starts or ends empty is another folder, or none: nothing
  // shown is worth keeping.
  if (fresh.empty() || shown.empty() || fresh.size() == shown.size() ||
      static_cast<size_t>(m_rows.size()) != shown.size())
    return false;
  const bool inserting = fresh.size() > shown.size();
  const std::vector<Entry> &longer = inserting ? fresh : shown;
  const std::vector<Entry> &shorter = inserting ? shown : fresh;
  // The shorter list's entries found in order in the longer one (ids are
  // unique, so the first match is the only one); the longer one's other
  // entries make the runs inserted or removed.
  std::vector<Run> runs;
  std::vector<int> changed; // rows of `fresh` whose entry changed inside
  size_t k = 0;
  for (size_t i = 0; i < longer.size(); ++i) {
    if (k < shorter.size() && longer[i].id() == shorter[k].id()) {
      if (!(longer[i] == shorter[k]))
        changed.push_back(static_cast<int>(inserting ? i : k));
      ++k;
      continue;
    }
    if (longer.size() - i < shorter.size() - k)
      return false;
    if (!runs.empty() && runs.back().at + runs.back().count == static_cast<int>(i))
      ++runs.back().count;
    else
      runs.push_back(Run{static_cast<int>(i), 1});
  }
  if (k != shorter.size())
    return false;
  if (runs.size() > kMostRuns) {
    relayout(snapshot, changed);
    return true;
  }

  m_hidden = std::move(runs);
  if (inserting) {
    // The new list is read from the start, its runs shown one by one from
    // the first: the rows before a run are then all shown, so its rows are
    // its indexes in the new list.
    m_entries = std::move(snapshot);
    rebuildRows();
    m_hiddenFrom = 0;
    m_hiddenCount = static_cast<int>(fresh.size() - shown.size());
    for (size_t r = 0; r < m_hidden.size(); ++r) {
      const Run run = m_hidden[r];
      beginInsertRows({}, run.at, run.at + run.count - 1);
      m_hiddenFrom = r + 1;
      m_hiddenCount -= run.count;
      if (m_hiddenFrom == m_hidden.size())
        m_hidden.clear();
      endInsertRows();
    }
  } else {
    // The list before stays until its last run goes; runs go from the last
    // one, so the rows before a run are as they were.
    m_hiddenFrom = m_hidden.size();
    m_hiddenCount = 0;
    for (size_t r = m_hidden.size(); r-- > 0;) {
      const Run run = m_hidden[r];
      beginRemoveRows({}, run.at, run.at + run.count - 1);
      m_hiddenFrom = r;
      m_hiddenCount += run.count;
      if (r == 0) {
        m_hidden.clear();
        m_hiddenCount = 0;
        m_entries = std::move(snapshot);
        rebuildRows();
      }
      endRemoveRows();
    }
  }
  m_hiddenFrom = 0;
  rowsChanged(changed);
  return true;
}

bool EntryListModel::replaceSome(std::shared_ptr<const std::vector<Entry>> &snapshot) {
  const std::vector<Entry> &fresh = *snapshot;
  const std::shared_ptr<const std::vector<Entry>> previous = m_entries; // kept alive while compared
  const std::vector<Entry> &shown = *previous;
  if (fresh.empty() || shown.empty() || static_cast<size_t>(m_rows.size()) != shown.size())
    return false;
  // Each entry of the new list found among those shown: whether the shared
  // ones keep their order, and how many runs the others make.
  std::vector<char> kept(shown.size(), 0);
  std::vector<int> changed; // rows of `fresh`
  size_t shared = 0;
  size_t runs = 0;
  bool inOrder = true;
  bool inRun = false;
  int last = -1;
  for (size_t k = 0; k < fresh.size(); ++k) {
    const auto found = m_rows.constFind(fresh[k].id());
    if (found == m_rows.constEnd()) {
      runs += inRun ? 0 : 1;
      inRun = true;
      continue;
    }
    inRun = false;
    const int at = *found;
    inOrder = inOrder && at > last;
    last = at;
    kept[static_cast<size_t>(at)] = 1;
    ++shared;
    if (!(fresh[k] == shown[static_cast<size_t>(at)]))
      changed.push_back(static_cast<int>(k));
  }
  if (shared == 0)
    return false;
  for (size_t at = 0; at < shown.size(); ++at)
    if (!kept[at] && (at == 0 || kept[at - 1]))
      ++runs;
  if (!inOrder || runs > kMostRuns) {
    relayout(snapshot, changed);
    return true;
  }
  // The entries shown that stay, as they were: the rows the removals leave,
  // which the insertions then fill in.
  auto staying = std::make_shared<std::vector<Entry>>();
  staying->reserve(shared);
  for (size_t at = 0; at < shown.size(); ++at)
    if (kept[at])
      staying->push_back(shown[at]);
  std::shared_ptr<const std::vector<Entry>> middle = std::move(staying);
  if (middle->size() < shown.size()) {
    std::shared_ptr<const std::vector<Entry>> removing = middle;
    insertOrRemove(removing); // removals alone, in order: always told
  }
  if (middle->size() < fresh.size()) {
    insertOrRemove(snapshot);
  } else {
    m_entries = std::move(snapshot);
    rebuildRows();
    rowsChanged(changed);
  }
  return true;
}

void EntryListModel::relayout(std::shared_ptr<const std::vector<Entry>> &snapshot, const std::vector<int> &changed) {
  // Not a sort alone: rows come and go too.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint64_t> ids;
  ids.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex &old : before)
    ids.push_back(old.row() >= 0 && old.row() < rowCount() ? entry(old.row()).id() : 0);
  m_entries = std::move(snapshot);
  rebuildRows();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype k = 0; k < before.size(); ++k) {
    const int at = m_rows.value(ids[static_cast<size_t>(k)], -1);
    after << (at < 0 ? QModelIndex() : index(at, before[k].column()));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  rowsChanged(changed);
}

void EntryListModel::rowsChanged(const std::vector<int> &rows) {
  if (rows.empty())
    return;
  if (rows.size() > kMostRuns) {
    Q_EMIT dataChanged(index(rows.front()), index(rows.back()));
    return;
  }
  for (int at : rows)
    Q_EMIT dataChanged(index(at), index(at));
}

int EntryListModel::listRow(int row) const {
  int at = row;
  for (size_t h = m_hiddenFrom; h < m_hidden.size() && m_hidden[h].at <= at; ++h)
    at += m_hidden[h].count;
  return at;
}

int EntryListModel::shownRow(int at) const {
  int before = 0;
  for (size_t h = m_hiddenFrom; h < m_hidden.size() && m_hidden[h].at <= at; ++h) {
    if (at < m_hidden[h].at + m_hidden[h].count)
      return -1;
    before += m_hidden[h].count;
  }
  return at - before;
}

void EntryListModel::selectionChanged() {
  if (!m_model)
    return;
  const QSet<std::uint64_t> now = m_model->selection().ids();
  if (now == m_selected)
    return;
  // A change of most rows (Select All, or clearing it) is one signal for
  // them all: finding and sorting 100,000 rows one by one would hold up the
  // window for what the views repaint anyway.
  const int count = rowCount();
  if (count > 0 && static_cast<qint64>(now.size()) + m_selected.size() >= count / 4 + 64) {
    m_selected = now;
    Q_EMIT dataChanged(index(0), index(count - 1), {SelectedRole});
    return;
  }
  std::vector<int> rows;
  for (std::uint64_t id : now)
    if (!m_selected.contains(id))
      if (const int at = row(id); at >= 0)
        rows.push_back(at);
  for (std::uint64_t id : m_selected)
    if (!now.contains(id))
      if (const int at = row(id); at >= 0)
        rows.push_back(at);
  m_selected = now;
  std::sort(rows.begin(), rows.end());
  // One signal per run of neighbouring rows.
  for (size_t k = 0; k < rows.size();) {
    size_t end = k;
    while (end + 1 < rows.size() && rows[end + 1] <= rows[end] + 1)
      ++end;
    Q_EMIT dataChanged(index(rows[k]), index(rows[end]), {SelectedRole});
    k = end + 1;
  }
}

} // namespace vantorell
