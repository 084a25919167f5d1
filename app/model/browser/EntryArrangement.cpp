/*
 * Keeps the values a window's rows are arranged by and signals their changes. The setters go
 * through setIfChanged, and the group methods build a whole new set and pass it to
 * setCollapsedGroups, so collapsing many groups gives one signal at most, not one for each group.
 */
#include "model/browser/EntryArrangement.h"

#include "task/Observable.h"
#include "task/Task.h"

#include <utility>

namespace vantorell {

EntryArrangement::EntryArrangement(Groups groups) : m_groups(std::move(groups)) {}

EntryArrangement::~EntryArrangement() = default;

// ---- Setters ----------------------------------------------------------------

void EntryArrangement::setSortKey(SortKey key) {
  setIfChanged(this, m_sortKey, key, &EntryArrangement::sortKeyChanged);
}

void EntryArrangement::setAscending(bool ascending) {
  setIfChanged(this, m_ascending, ascending, &EntryArrangement::ascendingChanged);
}

void EntryArrangement::setQuery(const QString &query) {
  setIfChanged(this, m_query, query, &EntryArrangement::queryTextChanged);
}

void EntryArrangement::setPhotoFilter(PhotoFilter filter) {
  setIfChanged(this, m_photoFilter, filter, &EntryArrangement::photoFilterChanged);
}

void EntryArrangement::setCollapsedGroups(const QSet<QString> &ids) {
  setIfChanged(this, m_collapsedGroups, ids, &EntryArrangement::collapsedGroupsChanged);
}

void EntryArrangement::endNewestFirst() {
  if (m_sortKey == SortKey::modified && !m_ascending) {
    // Two setters, so two signals: a slot called directly by the first sees name order still
    // descending.
    setSortKey(SortKey::name);
    setAscending(true);
  }
}

void EntryArrangement::toggleGroup(const QString &id, bool all) {
  assertMainThread();
  if (!all) {
    QSet<QString> ids = m_collapsedGroups;
    if (!ids.remove(id))
      ids.insert(id);
    setCollapsedGroups(ids);
    return;
  }
  // The state of the given group decides for all: if it is collapsed, every group opens, else
  // every group shown now collapses.
  if (m_collapsedGroups.contains(id))
    setCollapsedGroups({});
  else
    setAllGroups(true);
}

void EntryArrangement::setAllGroups(bool collapsed) {
  assertMainThread();
  QSet<QString> ids;
  // When no groups are given, the set stays empty, so nothing is collapsed.
  if (collapsed)
    if (const std::optional<std::vector<EntryGroup>> current = m_groups())
      for (const EntryGroup &group : *current)
        ids.insert(group.id);
  setCollapsedGroups(ids);
}

} // namespace vantorell
