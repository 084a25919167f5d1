#include "views/files/ColumnBrowserRows.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryOrder.h"
#include "model/text/Formatting.h"
#include "task/ReleaseLater.h"
#include "task/SingleThreadPool.h"
#include "views/files/EntryDates.h"
#include "views/files/KindGlyph.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace vantorell {

namespace {

QHash<std::uint64_t, int> rowsOf(const std::vector<Entry> &sorted) {
  QHash<std::uint64_t, int> rows;
  rows.reserve(static_cast<qsizetype>(sorted.size()));
  for (size_t k = 0; k < sorted.size(); ++k)
    rows.insert(sorted[k].id(), static_cast<int>(k));
  return rows;
}

// Whether `sorted` (indexed by `rows`) holds each of `entries` as it is, and
// nothing else (ids are unique in a folder).
bool holdsExactly(const std::vector<Entry> &sorted, const QHash<std::uint64_t, int> &rows,
                  const std::vector<Entry> &entries) {
  if (entries.size() != sorted.size() || static_cast<size_t>(rows.size()) != sorted.size())
    return false;
  return std::all_of(entries.begin(), entries.end(), [&](const Entry &listed) {
    const int at = rows.value(listed.id(), -1);
    return at >= 0 && sorted[static_cast<size_t>(at)] == listed;
  });
}

// A column's rows index, let go off the main thread.
void releaseRows(QHash<std::uint64_t, int> &&rows) {
  if (!rows.isEmpty())
    releaseOffMainThread(std::make_shared<const QHash<std::uint64_t, int>>(std::move(rows)));
}

// One thread puts the big columns of every window in order, the newest
// request last; a superseded one that has not begun is skipped.
QThreadPool *columnsPool() {
  static QThreadPool *const pool = makeSingleThreadPool(QStringLiteral("vantorell.columns"));
  return pool;
}

} // namespace

ColumnBrowserRows::ColumnBrowserRows(QObject *parent)
    : QAbstractListModel(parent), m_sorted(std::make_shared<const std::vector<Entry>>()) {}

ColumnBrowserRows::~ColumnBrowserRows() {
  // Rows on their way are not made for nothing; the lists go off the main
  // thread.
  if (m_pending)
    m_pending->store(true);
  m_ownSorted.reset();
  releaseOffMainThread(std::exchange(m_sorted, std::make_shared<const std::vector<Entry>>()));
  releaseRows(std::exchange(m_rows, {}));
}

int ColumnBrowserRows::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_sorted->size());
}

QVariant ColumnBrowserRows::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const Entry &shown = entry(index.row());
  switch (role) {
  case Qt::DisplayRole: return ShownText::name(shown.name);
  case Qt::AccessibleTextRole: return ShownText::visible(shown.name);
  case Qt::AccessibleDescriptionRole: {
    // What the preview shows of a file, read with its row.
    if (shown.isFolder)
      return QStringLiteral("folder");
    QString facts = byteStringOrUnknown(shown.knownSize());
    if (shown.modified)
      facts += QStringLiteral(", modified ") + EntryDates::text(*shown.modified);
    return facts;
  }
  case IdRole: return QVariant::fromValue<qulonglong>(shown.id());
  case IsFolderRole: return shown.isFolder;
  case HighlightedRole: return m_highlighted.contains(shown.id());
  case LastColumnRole: return m_last;
  case SymbolRole: return KindGlyph::symbol(shown);
  default: return {};
  }
}

bool ColumnBrowserRows::onPath(const Entry &entry, const QString &locationPath) {
  if (!entry.isFolder)
    return false;
  if (locationPath == entry.path)
    return true;
  return locationPath.size() > entry.path.size() && locationPath.startsWith(entry.path) &&
         locationPath.at(entry.path.size()) == QLatin1Char('/');
}

bool ColumnBrowserRows::highlighted(int row) const { return m_highlighted.contains(entry(row).id()); }

bool ColumnBrowserRows::setEntries(const QString &path, Listing entries, SortKey key, bool ascending,
                                   Listing arranged) {
  if (!entries)
    entries = std::make_shared<const std::vector<Entry>>();
  // The same list in the same order: nothing to make, or on its way.
  if (m_asked && m_asked->entries.lock() == entries && m_asked->key == key && m_asked->ascending == ascending) {
    if (!m_pending)
      m_path = path;
    return false;
  }
  m_asked = Asked{entries, key, ascending};
  if (m_pending) {
    m_pending->store(true);
    m_pending.reset();
  }
  Request request{path, std::move(entries), key, ascending, std::move(arranged), nullptr, {}};
  if (m_sortedOnce && key == m_key && ascending == m_ascending) {
    request.shown = m_sorted;
    request.shownRows = m_rows;
  }
  if (request.entries->size() < m_sortOnWorker)
    return apply(make(request));
  m_pending = std::make_shared<std::atomic<bool>>(false);
  makeOnWorker(std::move(request), m_pending);
  return false;
}

bool ColumnBrowserRows::setEntries(const QString &path, const std::vector<Entry> &entries, SortKey key, bool ascending,
                                   const Listing &arranged) {
  return setEntries(path, std::make_shared<const std::vector<Entry>>(entries), key, ascending, arranged);
}

ColumnBrowserRows::Made ColumnBrowserRows::make(const Request &request) {
  Made made{request.path, request.entries, request.key, request.ascending, nullptr, nullptr, {}};
  const std::vector<Entry> &entries = *made.entries;
  // The rows shown stay when they hold the same entries in the same order.
  if (request.shown && holdsExactly(*request.shown, request.shownRows, entries))
    return made;
  // A big folder is neither copied nor sorted again when the window's own
  // arrangement of it is at hand.
  if (request.arranged && request.arranged->size() == entries.size()) {
    made.rows = rowsOf(*request.arranged);
    if (holdsExactly(*request.arranged, made.rows, entries)) {
      made.sorted = request.arranged;
      return made;
    }
  }
  made.ownSorted = std::make_shared<std::vector<Entry>>(EntryOrder::sorted(entries, request.key, request.ascending));
  made.sorted = made.ownSorted;
  made.rows = rowsOf(*made.sorted);
  return made;
}

bool ColumnBrowserRows::apply(Made made) {
  m_path = std::move(made.path);
  releaseOffMainThread(std::move(made.entries));
  if (!made.sorted) {
    releaseRows(std::move(made.rows));
    return false;
  }
  beginResetModel();
  m_key = made.key;
  m_ascending = made.ascending;
  m_ownSorted = std::move(made.ownSorted);
  releaseOffMainThread(std::exchange(m_sorted, std::move(made.sorted)));
  releaseRows(std::exchange(m_rows, std::move(made.rows)));
  m_sortedOnce = true;
  ++m_sorts;
  findOnPath();
  endResetModel();
  return true;
}

void ColumnBrowserRows::makeOnWorker(Request request, std::shared_ptr<const std::atomic<bool>> superseded) {
  // What the worker made: it lands on the main thread, or it goes off it
  // (asked for again meanwhile, or the column is gone).
  struct Landing {
    std::optional<Made> made;
    ~Landing() {
      if (!made)
        return;
      releaseOffMainThread(std::move(made->entries));
      made->ownSorted.reset();
      releaseOffMainThread(std::move(made->sorted));
      releaseRows(std::move(made->rows));
    }
  };
  const QPointer<ColumnBrowserRows> self(this);
  // The request's lists are let go on the worker, with the work.
  columnsPool()->start([self, superseded, request = std::move(request)]() mutable {
    const Request taken = std::move(request);
    if (*superseded)
      return;
    auto landing = std::make_shared<Landing>();
    landing->made = make(taken);
    QMetaObject::invokeMethod(
        qApp,
        [self, superseded, landing] {
          if (!self || *superseded || !landing->made)
            return;
          Made made = std::move(*landing->made);
          landing->made.reset();
          self->m_pending.reset();
          self->apply(std::move(made));
          Q_EMIT self->arrived();
        },
        Qt::QueuedConnection);
  });
}

bool ColumnBrowserRows::takeEdit(const ColumnListings::Edit &edit) {
  if (m_pending || !m_asked || !edit.listing)
    return false;
  const Listing asked = m_asked->entries.lock();
  if (!asked || asked.get() != edit.before)
    return false;
  m_asked->entries = edit.listing;
  using Kind = ColumnListings::Edit::Kind;
  const int held = edit.kind == Kind::inserted ? -1 : row(edit.id);
  if (held < 0 && edit.kind == Kind::removed)
    return true; // not among the rows
  if (held < 0) {
    const int at = placeOf(edit.now, -1);
    beginInsertRows({}, at, at);
    std::vector<Entry> &rows = ownRows();
    rows.insert(rows.begin() + at, edit.now);
    indexRows(at, rowCount() - 1);
    if (onPath(edit.now, m_locationPath))
      m_onPath.insert(edit.now.id());
    endInsertRows();
    return true;
  }
  if (edit.kind == Kind::removed) {
    beginRemoveRows({}, held, held);
    std::vector<Entry> &rows = ownRows();
    rows.erase(rows.begin() + held);
    m_rows.remove(edit.id);
    indexRows(held, rowCount() - 1);
    m_onPath.remove(edit.id);
    m_highlighted.remove(edit.id);
    endRemoveRows();
    return true;
  }
  // Replaced: the row changes where it is, or moves to its new place.
  const int at = placeOf(edit.now, held);
  if (at == held) {
    ownRows()[static_cast<size_t>(held)] = edit.now;
  } else {
    beginMoveRows({}, held, held, {}, at > held ? at + 1 : at);
    std::vector<Entry> &rows = ownRows();
    rows.erase(rows.begin() + held);
    rows.insert(rows.begin() + at, edit.now);
    indexRows(std::min(at, held), std::max(at, held));
    endMoveRows();
  }
  m_rows.remove(edit.id);
  m_rows.insert(edit.now.id(), at);
  m_onPath.remove(edit.id);
  if (onPath(edit.now, m_locationPath))
    m_onPath.insert(edit.now.id());
  Q_EMIT dataChanged(index(at), index(at));
  return true;
}

bool ColumnBrowserRows::follow(const EntryList::Change &change) {
  using Kind = EntryList::Op::Kind;
  if (m_pending || !change.after || change.before.get() != m_sorted.get() || change.after == m_sorted)
    return false;
  const EntryList::Op *run = nullptr;
  for (const EntryList::Op &op : change.ops) {
    if (op.kind == Kind::changed)
      continue;
    if (run || (op.kind != Kind::removed && op.kind != Kind::inserted))
      return false;
    run = &op;
  }
  const Listing before = m_sorted;
  const int grows = !run ? 0 : run->kind == Kind::inserted ? run->count : -run->count;
  if (static_cast<qsizetype>(change.after->size()) != static_cast<qsizetype>(before->size()) + grows ||
      (run && (run->first < 0 || run->count <= 0 ||
               run->first + run->count > static_cast<int>(std::max(before->size(), change.after->size())))))
    return false;
  const auto take = [&] {
    m_ownSorted.reset();
    m_sorted = change.after;
    if (run)
      indexRows(run->first, rowCount() - 1);
  };
  if (run && run->kind == Kind::removed) {
    beginRemoveRows({}, run->first, run->first + run->count - 1);
    for (int k = run->first; k < run->first + run->count; ++k) {
      const std::uint64_t id = (*before)[static_cast<size_t>(k)].id();
      m_rows.remove(id);
      m_onPath.remove(id);
      m_highlighted.remove(id);
    }
    take();
    endRemoveRows();
  } else if (run) {
    beginInsertRows({}, run->first, run->first + run->count - 1);
    take();
    for (int k = run->first; k < run->first + run->count; ++k)
      if (onPath(entry(k), m_locationPath))
        m_onPath.insert(entry(k).id());
    endInsertRows();
  } else {
    take();
  }
  for (const EntryList::Op &op : change.ops)
    if (op.kind == Kind::changed && op.count > 0 && op.first + op.count <= rowCount())
      Q_EMIT dataChanged(index(op.first), index(op.first + op.count - 1));
  releaseOffMainThread(before);
  return true;
}

int ColumnBrowserRows::placeOf(const Entry &entry, int without) const {
  // The order the column's sort gives: `entry` comes before a row when a
  // stable sort of the two, the row first, puts it first.
  const std::vector<Entry> &rows = *m_sorted;
  const auto before = [&](const Entry &row) {
    return EntryOrder::sorted({row, entry}, m_key, m_ascending).front().id() == entry.id() && row.id() != entry.id();
  };
  // The rows without `without`, searched for the first that `entry` comes
  // before.
  int low = 0;
  int high = static_cast<int>(rows.size()) - (without >= 0 ? 1 : 0);
  while (low < high) {
    const int middle = low + (high - low) / 2;
    const int k = without >= 0 && middle >= without ? middle + 1 : middle;
    if (before(rows[static_cast<size_t>(k)]))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

std::vector<Entry> &ColumnBrowserRows::ownRows() {
  if (!m_ownSorted || m_ownSorted.get() != m_sorted.get() || m_ownSorted.use_count() > 2) {
    m_ownSorted = std::make_shared<std::vector<Entry>>(*m_sorted);
    releaseOffMainThread(std::exchange(m_sorted, m_ownSorted));
  }
  return *m_ownSorted;
}

void ColumnBrowserRows::indexRows(int first, int last) {
  for (int k = first; k <= last && k < rowCount(); ++k)
    m_rows.insert(entry(k).id(), k);
}

void ColumnBrowserRows::findOnPath() {
  m_onPath.clear();
  for (const Entry &shown : *m_sorted)
    if (onPath(shown, m_locationPath))
      m_onPath.insert(shown.id());
}

void ColumnBrowserRows::setHighlight(bool last, const QString &locationPath, const QSet<std::uint64_t> &selection) {
  const bool lastChanged = last != m_last;
  m_last = last;
  if (locationPath != m_locationPath) {
    m_locationPath = locationPath;
    findOnPath();
  }
  // Selected rows are highlighted in every column; an earlier column also
  // highlights the folder on the path.
  QSet<std::uint64_t> now;
  for (std::uint64_t id : selection)
    if (m_rows.contains(id))
      now.insert(id);
  if (!last)
    now.unite(m_onPath);
  const QSet<std::uint64_t> before = std::exchange(m_highlighted, now);
  if (lastChanged) {
    if (rowCount() > 0)
      Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    return;
  }
  repaint(before, now);
}

int ColumnBrowserRows::firstHighlightedRow() const {
  int first = -1;
  for (std::uint64_t id : m_highlighted)
    if (const int at = row(id); at >= 0 && (first < 0 || at < first))
      first = at;
  return first;
}

void ColumnBrowserRows::repaint(const QSet<std::uint64_t> &before, const QSet<std::uint64_t> &after) {
  for (std::uint64_t id : before)
    if (!after.contains(id))
      if (const int at = row(id); at >= 0)
        Q_EMIT dataChanged(index(at), index(at), {HighlightedRole});
  for (std::uint64_t id : after)
    if (!before.contains(id))
      if (const int at = row(id); at >= 0)
        Q_EMIT dataChanged(index(at), index(at), {HighlightedRole});
}

} // namespace vantorell
