#include "views/files/ColumnBrowserRows.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "task/ReleaseLater.h"
#include "views/files/KindGlyph.h"

#include <algorithm>
#include <utility>

namespace vantorell {

ColumnBrowserRows::ColumnBrowserRows(QObject *parent)
    : QAbstractListModel(parent), m_sorted(std::make_shared<const std::vector<Entry>>()) {}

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

bool ColumnBrowserRows::setEntries(const QString &path, const std::vector<Entry> &entries, SortKey key, bool ascending,
                                   const std::shared_ptr<const std::vector<Entry>> &arranged) {
  m_path = path;
  if (m_sortedOnce && key == m_key && ascending == m_ascending && holdsExactly(entries))
    return false;
  beginResetModel();
  m_key = key;
  m_ascending = ascending;
  // A big folder is neither copied nor sorted again when the window's own
  // arrangement of it is at hand.
  bool taken = false;
  if (arranged && arranged->size() == entries.size()) {
    releaseOffMainThread(std::exchange(m_sorted, arranged));
    indexRows();
    taken = holdsExactly(entries);
  }
  if (!taken) {
    releaseOffMainThread(std::exchange(
        m_sorted, std::make_shared<const std::vector<Entry>>(BrowserModel::sorted(entries, key, ascending))));
    indexRows();
  }
  m_sortedOnce = true;
  ++m_sorts;
  m_onPath.clear();
  for (const Entry &shown : *m_sorted)
    if (onPath(shown, m_locationPath))
      m_onPath.insert(shown.id());
  endResetModel();
  return true;
}

void ColumnBrowserRows::indexRows() {
  m_rows.clear();
  m_rows.reserve(static_cast<qsizetype>(m_sorted->size()));
  for (size_t k = 0; k < m_sorted->size(); ++k)
    m_rows.insert((*m_sorted)[k].id(), static_cast<int>(k));
}

bool ColumnBrowserRows::holdsExactly(const std::vector<Entry> &entries) const {
  // The rows hold each of `entries` as it is, and nothing else (ids are
  // unique in a folder).
  if (entries.size() != m_sorted->size() || static_cast<size_t>(m_rows.size()) != m_sorted->size())
    return false;
  return std::all_of(entries.begin(), entries.end(), [this](const Entry &listed) {
    const int at = m_rows.value(listed.id(), -1);
    return at >= 0 && (*m_sorted)[static_cast<size_t>(at)] == listed;
  });
}

void ColumnBrowserRows::setHighlight(bool last, const QString &locationPath, const QSet<std::uint64_t> &selection) {
  const bool lastChanged = last != m_last;
  m_last = last;
  if (locationPath != m_locationPath) {
    m_locationPath = locationPath;
    m_onPath.clear();
    for (const Entry &shown : *m_sorted)
      if (onPath(shown, locationPath))
        m_onPath.insert(shown.id());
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
