#include "views/files/EntryListModel.h"
#include "model/text/ShownText.h"

#include "task/ReleaseLater.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "views/files/KindGlyph.h"

#include <algorithm>

namespace vantorell {

EntryListModel::EntryListModel(BrowserModel &model, QObject *parent) : QAbstractListModel(parent), m_model(&model) {
  connect(&model.rows(), &EntryList::changed, this, &EntryListModel::follow);
  connect(&model.selection(), &EntrySelection::selectionChanged, this, &EntryListModel::selectionChanged);
  m_entries = model.rows().snapshot();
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

void EntryListModel::rebuildRows() { m_rowsMade = false; }

const QHash<std::uint64_t, int> &EntryListModel::rowsById() const {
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

void EntryListModel::follow(const EntryList::Change &change) {
  if (!m_model || change.after == m_entries)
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

void EntryListModel::removeThenInsert(std::shared_ptr<const std::vector<Entry>> fresh,
                                      const std::vector<EntryList::Op> &removed,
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

void EntryListModel::relayout(std::shared_ptr<const std::vector<Entry>> fresh,
                              QAbstractItemModel::LayoutChangeHint hint) {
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
