#pragma once
// How one browser window arranges what it lists: the sort key and its
// direction, the query, the photo filter, the month groups of the photos
// and which of them are collapsed, and the visible entries made of them
// (EntryOrder's functions). A QObject on the main thread, a part of the
// window's model (BrowserModel), which it reads the listing, the new-photo
// marks and the whole-phone search through. Every observed value has a
// getter and a change signal that fires only on a real change.
//
// A long listing (kArrangeOnWorker entries or more) is filtered, sorted and
// grouped by month on a worker: until the result lands, the views keep
// showing the visible entries last arranged, and the result replaces them in
// one step (visibleChanged()). A result made from values that have changed
// since is dropped, by the same token rule as the window's loads. Shorter
// listings are arranged at once, when first read.

#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/EntryGroup.h"
#include "model/browser/EntryOrder.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class BrowserModel;

namespace testing {
struct BrowserModelAccess;
}

class EntryArrangement : public QObject {
  Q_OBJECT
public:
  using PhotoFilter = EntryOrder::PhotoFilter;

  // A listing this long or longer is filtered, sorted and grouped on a worker.
  static constexpr size_t kArrangeOnWorker = 3000;

  explicit EntryArrangement(BrowserModel &window);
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

  // The entries the views show, in order: the search results during a
  // whole-phone search, else the listing filtered by the query and the photo
  // filter; sorted by the window's sort. For a long listing, the list last
  // arranged while the worker arranges the new one.
  std::vector<Entry> visibleEntries() const;
  // The same entries without a copy: a list that never changes, shared with
  // whoever holds it; a change of what they depend on makes a new one.
  std::shared_ptr<const std::vector<Entry>> visibleSnapshot() const;
  // Whether the visible entries follow every value they depend on (false
  // while a worker arranges a long listing).
  bool visibleCurrent() const;

  // The month groups of the photos shortcut, over the visible entries (rows
  // of visibleSnapshot()); none elsewhere.
  std::optional<std::vector<EntryGroup>> groups() const;
  void toggleGroup(const QString &id, bool all);
  void setAllGroups(bool collapsed);

Q_SIGNALS:
  void sortKeyChanged();
  void ascendingChanged();
  // The query's text changed (the reaction to it is the search's
  // queryChanged()).
  void queryTextChanged();
  void photoFilterChanged();
  void collapsedGroupsChanged();
  // A list arranged on a worker became the visible entries (and their month
  // groups).
  void visibleChanged();

private:
  friend class BrowserModel;
  friend class EntrySelection;
  friend class FolderListing;
  friend class NewPhotoMarks;
  friend class PhoneSearch;
  friend struct testing::BrowserModelAccess;

  // What the visible entries were arranged from: the values, and how many
  // entries of which listing (listings that extend one another share a
  // lineage).
  struct ArrangedFrom {
    std::uint64_t lineage = 0;
    size_t count = 0;
    EntryOrder::ArrangeInput values; // without the entries
  };

  // Date modified, newest first (the order of Photos & Videos), becomes name
  // order; any other sort stays.
  void endNewestFirst();
  EntryOrder::ArrangeInput input() const;
  // What an arrangement of `input` is made from, to be kept with its result.
  ArrangedFrom arrangedFrom(const EntryOrder::ArrangeInput &input) const;
  // Lets the visible entries last arranged serve as the base of `input`, when
  // it differs from what they were arranged from only by entries added to the
  // same listing.
  void takeBase(EntryOrder::ArrangeInput &input) const;
  // Whether the visible entries are arranged on a worker now.
  bool arrangesOnWorker() const;
  // A value the visible entries depend on changed: the arranged list no
  // longer follows it, a running arrangement is superseded, and a long
  // listing is arranged again on the worker.
  void forgetVisible();
  void startArranging();
  QCoro::Task<void> arrangeOnWorker(CancelToken token);
  // The views scroll to the entry `id`, now listed: at once, or once the
  // worker's list shows it.
  void revealListed(std::uint64_t id);

  // The entries the listing filtered by the query (or the search results)
  // holds, and the selected ones among them with their bytes: counted in one
  // pass, without a copy.
  struct ShownCount {
    qint64 items = 0;
    qint64 selected = 0;
    qint64 bytes = 0;        // of the selected files whose size is known
    qint64 unknownSizes = 0; // selected files whose size the phone can't tell
    qint64 files = 0;        // selected entries that are not folders (a folder has no size here)
  };
  ShownCount countShown() const;
  const std::vector<Entry> &visible() const;

  BrowserModel &m_window;
  SortKey m_sortKey = SortKey::name;
  bool m_ascending = true;
  QString m_query;
  PhotoFilter m_photoFilter = PhotoFilter::all;
  QSet<QString> m_collapsedGroups;
  // The visible entries as last arranged, with their month groups once made
  // (none collapsed), and whether they still follow every value they depend
  // on.
  mutable std::shared_ptr<const std::vector<Entry>> m_visible;
  mutable std::shared_ptr<const std::vector<EntryGroup>> m_months;
  mutable bool m_visibleCurrent = false;
  mutable std::optional<ArrangedFrom> m_visibleFrom;
  // The running arrangement on the worker; cancelled by every change.
  std::optional<CancelToken> m_arrangeTask;
  bool m_arrangeQueued = false;
  size_t m_arrangeOnWorker = kArrangeOnWorker;
  // An entry to reveal once the worker's list shows it.
  std::optional<std::uint64_t> m_revealWhenShown;
};

} // namespace vantorell
