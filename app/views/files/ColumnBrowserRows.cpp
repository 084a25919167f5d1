/*
 * Serves one column's rows to a view and keeps two id sets beside them: the folders leading to the
 * current location, and the rows drawn highlighted. show() chooses the owner to follow and either
 * takes its snapshot at once or parks the path in m_pending until take() hears the owner's next
 * change. The base class's row signals keep the on-path set in step with the rows, and
 * setHighlight() merges that set with the selection. The on-path set is a cache of onPath() over
 * the rows and m_locationPath, so a change to either has to refresh it.
 */
#include "views/files/ColumnBrowserRows.h"
#include "model/text/ShownText.h"

#include "model/text/Formatting.h"
#include "views/files/EntryDates.h"
#include "views/files/KindGlyph.h"

#include <utility>

namespace vantorell {

ColumnBrowserRows::ColumnBrowserRows(QObject *parent) : EntryListRows(parent) {
  // The folders on the way follow the rows as they come, go and change.
  connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
    // Fills only the on-path set: a new row is drawn highlighted once setHighlight() runs again.
    for (int k = first; k <= last; ++k)
      if (onPath(entry(k), m_locationPath))
        m_onPath.insert(entry(k).id());
  });
  connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
    // Done before the rows go, while entry(k) can still tell their ids.
    for (int k = first; k <= last; ++k) {
      m_onPath.remove(entry(k).id());
      m_highlighted.remove(entry(k).id());
    }
  });
  connect(this, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &top, const QModelIndex &bottom, const QList<int> &roles) {
            // A pure highlight repaint, as repaint() sends, leaves the entries as they were, so
            // there is nothing to look up again.
            if (roles.size() == 1 && roles.front() == HighlightedRole)
              return;
            // A changed entry may have a new path, so it can join the way to the location or leave
            // it.
            for (int k = top.row(); k <= bottom.row() && k < rowCount(); ++k) {
              if (onPath(entry(k), m_locationPath))
                m_onPath.insert(entry(k).id());
              else
                m_onPath.remove(entry(k).id());
            }
          });
  // Neither signal names a row range, so the whole set is built again.
  connect(this, &QAbstractItemModel::modelReset, this, &ColumnBrowserRows::findOnPath);
  connect(this, &QAbstractItemModel::layoutChanged, this, &ColumnBrowserRows::findOnPath);
}

ColumnBrowserRows::~ColumnBrowserRows() = default;

QVariant ColumnBrowserRows::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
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
  // For the location "/DCIM/Camera", "/DCIM" matches because a slash stands at index 5, while
  // "/DC" does not, having "I" at index 2 + 1. The size test comes first and keeps at() in range.
  return locationPath.size() > entry.path.size() && locationPath.startsWith(entry.path) &&
         locationPath.at(entry.path.size()) == QLatin1Char('/');
}

bool ColumnBrowserRows::highlighted(int row) const { return m_highlighted.contains(entry(row).id()); }

bool ColumnBrowserRows::show(const QString &path, const EntryList *owner) {
  if (owner && owner == m_owner) {
    // With nothing awaited, the rows already follow this owner and only the path may differ.
    if (!m_pending) {
      m_path = path;
      return false;
    }
    m_pending = path;
    if (!owner->current())
      return false;
    // Rows that landed the same as the owner's before (nothing told): shown
    // now.
    m_path = *std::exchange(m_pending, std::nullopt);
    showRows(owner->snapshot());
    Q_EMIT arrived();
    return true;
  }
  // The former owner is let go first, or its next change would be taken for one of the new
  // owner's.
  disconnect(m_following);
  m_owner = owner;
  m_pending.reset();
  if (!owner) {
    m_path = path;
    const bool had = rowCount() > 0;
    showRows(nullptr);
    return had;
  }
  m_following = connect(owner, &EntryList::changed, this, &ColumnBrowserRows::take);
  // An owner that has not told its rows of its items yet (a big folder's,
  // arranged on a worker) tells them when they land: until then the column
  // shows what it shows.
  if (!owner->current() && owner->snapshot()->empty() && !owner->items()->empty()) {
    m_pending = path;
    return false;
  }
  m_path = path;
  // Compared by address before showRows() replaces the rows: the same vector object counts as no
  // change.
  const bool changed = owner->snapshot().get() != &entries();
  showRows(owner->snapshot());
  return changed;
}

void ColumnBrowserRows::take(const EntryList::Change &change) {
  // The ranges of this change refer to the new owner's earlier rows, not to those still on
  // display, so the full result is shown instead. m_pending is emptied before arrived(), so
  // listeners find pending() false.
  if (m_pending) {
    m_path = *std::exchange(m_pending, std::nullopt);
    showRows(change.after);
    Q_EMIT arrived();
    return;
  }
  follow(change);
  Q_EMIT followed();
}

void ColumnBrowserRows::findOnPath() {
  m_onPath.clear();
  for (const Entry &shown : entries())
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
  // Ids without a row here are dropped, so a selection made in another column leaves no trace in
  // this one.
  for (std::uint64_t id : selection)
    if (row(id) >= 0)
      now.insert(id);
  if (!last)
    now.unite(m_onPath);
  // Stored before any signal goes out, because views answer dataChanged by asking data(), which
  // reads m_highlighted.
  const QSet<std::uint64_t> before = std::exchange(m_highlighted, now);
  // LastColumnRole changes for every row at once, so one signal covers the full range and no
  // row-by-row repaint is needed.
  if (lastChanged) {
    if (rowCount() > 0)
      Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    return;
  }
  repaint(before, now);
}

int ColumnBrowserRows::firstHighlightedRow() const {
  int first = -1;
  // The set has no order, so the lowest row is searched for: rows 7, 2 and 5 give 2.
  for (std::uint64_t id : m_highlighted)
    if (const int at = row(id); at >= 0 && (first < 0 || at < first))
      first = at;
  return first;
}

// Signals only rows whose state flipped: from ids {1, 2} to {2, 3}, the rows of 1 and 3 are
// repainted and 2 is left alone.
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
