#pragma once
// How one browser window arranges what it lists: the sort key and its
// direction, the query, the photo filter, and which month groups of the
// photos are collapsed. A QObject on the main thread, a part of the window's
// model (BrowserModel), which hands these values to the window's rows
// (EntryList): the rows are arranged there. Every observed value has a
// getter and a change signal that fires only on a real change.

#include "model/SortKey.h"
#include "model/browser/EntryGroup.h"
#include "model/browser/EntryOrder.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class EntryArrangement : public QObject {
  Q_OBJECT
public:
  using PhotoFilter = EntryOrder::PhotoFilter;
  // The month groups shown now (the window's rows give them).
  using Groups = std::function<std::optional<std::vector<EntryGroup>>()>;

  explicit EntryArrangement(Groups groups);
  ~EntryArrangement() override;

  // ---- Observed state -----------------------------------------------------
  SortKey sortKey() const { return m_sortKey; }
  bool ascending() const { return m_ascending; }
  const QString &query() const { return m_query; }
  PhotoFilter photoFilter() const { return m_photoFilter; }
  const QSet<QString> &collapsedGroups() const { return m_collapsedGroups; }

  // Setting the key it already has does nothing.
  void setSortKey(SortKey key);
  void setAscending(bool ascending);
  void setQuery(const QString &query);
  void setPhotoFilter(PhotoFilter filter);
  void setCollapsedGroups(const QSet<QString> &ids);

  void toggleGroup(const QString &id, bool all);
  void setAllGroups(bool collapsed);
  // Date modified, newest first (the order of Photos & Videos), becomes name
  // order; any other sort stays.
  void endNewestFirst();

Q_SIGNALS:
  void sortKeyChanged();
  void ascendingChanged();
  // The query's text changed (the reaction to it is the search's
  // queryChanged()).
  void queryTextChanged();
  void photoFilterChanged();
  void collapsedGroupsChanged();

private:
  Groups m_groups;
  SortKey m_sortKey = SortKey::name;
  bool m_ascending = true;
  QString m_query;
  PhotoFilter m_photoFilter = PhotoFilter::all;
  QSet<QString> m_collapsedGroups;
};

} // namespace vantorell
