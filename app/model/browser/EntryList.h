#pragma once
// The one owner of the items a browser window shows, and of the rows its
// views show of them. A QObject on the main thread, a part of the window's
// model (BrowserModel). The column view's earlier columns each have one of
// their own too (ColumnListings), given a folder's listing, the window's sort
// and the folder's changes, whose rows the column shows; so does each storage
// of the sidebar (StorageRow), given the storage root's listing and its
// changes, whose rows that are folders its lines show.
//
// The items: the location's listing (a folder's pages, or what a shortcut
// gathers), which the window's load hands over as it reads it
// (takeItems()), and each change of one object (the phone's own, another
// window's, or this window's edit), which enters through takeChange() and
// nowhere else: the change is read against the items once
// (FolderChange), applied to them in place, and the rows take in that one
// item. The whole-phone search's results are items of this owner too: the
// search hands over each answer (takeResults()), and each change of one
// object enters them through takeResultChange(), read against them once
// (FolderChange::inResults) and applied in place as the items' are. Items
// and results are shared, never changed while someone else holds them: a
// holder (a worker arranging them) makes the next change copy them first.
//
// The rows: the items arranged by the window's values, given through its
// setters (sort, query, photo filter, the photos shortcut, collapsed month
// groups, the new-photo keys), or, while the whole phone is searched for a
// query, the results arranged by the sort. A change of an input marks the
// rows stale; they are arranged once, on the next turn of the event loop
// (however many inputs changed in it), or when the one writer that needs
// them at once calls arrangeNow(). A change of the list the rows don't show
// (the items while they show the results, or the other way round) leaves
// them as they are. Readers (snapshot(), groups()) get the rows as last
// told, and never arrange or tell anything. A long list (kArrangeOnWorker
// entries or more) is arranged on a worker: until the result lands, the
// rows stay as they were, and a result made from inputs that have changed
// since is dropped.
//
// How the rows change follows from what changed. When only the list they
// show changed, by items added at its end (a page) or by changes taken in
// (ListingEdit: one object added, removed or replaced, in the items or in
// the results), those items alone are filtered and placed into the rows by
// the current order (EntryOrder, the one comparator), and the change is
// told as their ranges without comparing the lists. A replaced item whose
// place ties with another's, a search's new answer, or anything else (a new
// sort, query, scope, filter, new-photo keys, another listing) arranges the
// rows whole and compares them with the rows before (RowDiff). The month
// groups of the photos shortcut are made again over the new rows either
// way. The change is told once, as row ranges (changed()); the views and
// the selection follow that one signal. Rows are never changed once told: a
// big list's next rows are written into the memory of rows no one holds any
// more (or memory made ready off the main thread), not into fresh pages.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/EntryGroup.h"
#include "model/browser/EntryOrder.h"
#include "model/browser/FolderChange.h"
#include "model/browser/ListingEdit.h"
#include "model/browser/Location.h"
#include "model/browser/RowDiff.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantorell {

class EntryList : public QObject {
  Q_OBJECT
public:
  using Rows = std::shared_ptr<const std::vector<Entry>>;
  using Op = RowDiff::Op;

  // A list this long or longer is filtered, sorted and grouped on a worker.
  static constexpr size_t kArrangeOnWorker = 3000;
  // The most runs of rows told as insertions or removals in one change; a
  // change of more runs is told as one rearrangement.
  static constexpr size_t kMostRuns = 32;

  // One change of the rows: the rows before and after, and what made the
  // one the other, in order (RowDiff).
  struct Change {
    Rows before;
    Rows after;
    std::vector<Op> ops;
    // Another query, another scope or new whole-phone results: the views
    // show the new results from the top (or the first selected one).
    bool newResults = false;
  };

  EntryList();
  ~EntryList() override;

  // ---- The items (the window's load and the changes write them) -------------
  // The items of the location shown, in the order listed: shared, never
  // changed while held.
  Rows items() const { return m_listing; }
  // A load's listing of the location, which this list now owns. `extending`,
  // when it is the items held, says that `items` begins with them (a next
  // page): the rows take in only the new ones. Another listing replaces the
  // items, and is told only if it differs. `gatheredFrom`: for what a
  // shortcut gathers, the handles of the folders its walk listed.
  void takeItems(std::shared_ptr<std::vector<Entry>> items, const Rows &extending = nullptr,
                 std::vector<std::uint32_t> gatheredFrom = {});
  // Takes one object's change into the items of `at` (a folder, or what a
  // shortcut gathers; names that begin with "." only when `showHidden`), in
  // place: `taken` (whether or not it changed them), or `unknown` when there
  // is no telling whether the object belongs here (the location is then
  // read again).
  enum class Taken { taken, unknown };
  Taken takeChange(const ObjectDelta &delta, const Location &at, bool showHidden);

  // ---- The whole-phone search's results (the search writes them) ----------
  // The results, in the order the phone answered (a change taken in stays
  // where it stands, one that joins comes at their end): shared, never
  // changed while held.
  Rows results() const { return m_results; }
  // A search's answer, which this list now owns: told (resultsChanged())
  // only if it differs from the results held; the rows that show them show
  // them from the top.
  void takeResults(std::shared_ptr<std::vector<Entry>> results);
  // Takes one object's change into the results found by `search`, in place:
  // `taken` (whether or not it changed them), or `unknown` when the results
  // can't follow it (the phone is then searched again).
  Taken takeResultChange(const ObjectDelta &delta, const FolderChange::Search &search);

  // ---- Inputs (the window wires them) ---------------------------------------
  // The listing's entries; `lineage` is the same for listings that extend
  // one another. `edits`, when there are any, are how `entries` differs
  // from the listing given before (of the same lineage), in order; else a
  // listing of the same lineage begins with the one before.
  void setListing(Rows entries, std::uint64_t lineage, const std::vector<ListingEdit> &edits = {});
  // Whether the whole phone is searched: for a query that isn't blank, the
  // rows show the results.
  void setWholePhone(bool wholePhone);
  void setQuery(const QString &query);
  void setPhotoFilter(EntryOrder::PhotoFilter filter);
  void setSort(SortKey key, bool ascending);
  // Whether the window shows the photos shortcut (new marks, month groups).
  void setPhotos(bool photos);
  void setNewKeys(const QSet<QString> &keys);
  void setCollapsedGroups(const QSet<QString> &ids);
  // The test seam every blocking call passes (private/CallProbe.h): the
  // worker's "arrange" (the rows arranged whole and compared) or "place"
  // (what changed placed into the rows before).
  void setProbe(std::function<void(std::string_view call)> probe) { m_probe = std::move(probe); }
  // Tests: the length from which a list is arranged on the worker.
  void setArrangeOnWorkerFrom(size_t count);

  // ---- The rows -------------------------------------------------------------
  // The rows, in order, as last told (changed()): a list that never
  // changes, shared with whoever holds it; a change makes a new one.
  Rows snapshot() const { return m_rows; }
  // The same, as a copy.
  std::vector<Entry> entries() const { return *m_rows; }
  // Whether the rows follow every input (false from an input's change until
  // the rows made from it are told).
  bool current() const { return m_current; }
  // Arranges stale rows now, and tells the change, for a writer that needs
  // the rows of the inputs it just set: a short list's at once, a long
  // list's on the worker (current() says when they are in).
  void arrangeNow();
  // The month groups of the photos shortcut over the rows as last told;
  // none elsewhere.
  std::optional<std::vector<EntryGroup>> groups() const;
  // Scrolls the views to `id` (revealed()) now if the rows show it, else
  // once the worker's rows do.
  void reveal(std::uint64_t id);

  // What the list (filtered by the query, or the search's results) holds,
  // and the selected ones (`selected`) among them with their bytes: counted
  // in one pass over the inputs, without arranging them.
  struct ShownCount {
    qint64 items = 0;
    qint64 selected = 0;
    qint64 bytes = 0;        // of the selected files whose size is known
    qint64 unknownSizes = 0; // selected files whose size the phone can't tell
    qint64 files = 0;        // selected entries that are not folders (a folder has no size here)
  };
  ShownCount countShown(const QSet<std::uint64_t> &selected) const;

Q_SIGNALS:
  // The items changed (a load's listing, or a change taken in); the rows
  // made from them follow.
  void itemsChanged();
  // The whole-phone search's results changed (an answer, or a change taken
  // in); the rows that show them follow.
  void resultsChanged();
  // The rows changed as `change` tells.
  void changed(const vantorell::EntryList::Change &change);
  // The month groups, or which are collapsed, or the new-photo keys they
  // show changed without a change of the rows (whose change brings the
  // groups made with them: groups() is current when changed() is told).
  void groupsChanged();
  // The views scroll the row of `id` into sight.
  void revealed(std::uint64_t id);

private:
  // What the rows were arranged from: the values, and how many entries of
  // which listing.
  struct ArrangedFrom {
    std::uint64_t lineage = 0;
    size_t count = 0;
    // Whether they showed the results, and which answer's.
    bool results = false;
    std::uint64_t answer = 0;
    EntryOrder::ArrangeInput values; // without the entries and results
  };

  // What changed since the rows were last arranged: nothing, entries added
  // at the listing's end (from m_from's count), the edits of the list they
  // show (m_edits), or anything else.
  enum class Since { nothing, appended, edited, anything };
  // How the rows are made: the inputs, and the rows before with what
  // changed in the list they show since, when that alone changed.
  struct Making {
    EntryOrder::ArrangeInput values;
    Since since = Since::anything;
    std::vector<ListingEdit> edits;
    size_t appendedFrom = 0;
    // Rows no one holds any more, whose memory the new rows are written
    // into (none to make them afresh).
    std::shared_ptr<std::vector<Entry>> spare;
  };
  // Rows made, with the change when it was told by what changed.
  struct Made {
    EntryOrder::Arranged arranged;
    std::optional<std::vector<Op>> ops;
    // Made by placing what changed into the rows before, not arranged whole.
    bool placed = false;
  };

  EntryOrder::ArrangeInput input() const;
  // Whether the rows show the whole-phone search's results, not the items.
  bool showsResults() const;
  static bool showsResults(const EntryOrder::ArrangeInput &values);
  // The rows take in `edits` of the list they show: those items alone, unless
  // the rows are to be arranged whole or wait for a page's items.
  void takeEdits(const std::vector<ListingEdit> &edits);
  ArrangedFrom arrangedFrom(const EntryOrder::ArrangeInput &input) const;
  Making making() const;
  bool arrangesOnWorker() const;
  // An input changed (`what`): the rows are stale, a running arrangement is
  // superseded, and the rows are arranged on the next turn.
  void invalidate(bool newResults = false, Since what = Since::anything);
  QCoro::Task<void> arrangeOnWorker(CancelToken token);
  // Makes the rows of `making` against `before` (the rows it was arranged
  // on). Any thread.
  static Made make(const Making &making, const Rows &before);
  // The rows `before` with the listing's added entries or the edits of the
  // list they show taken in, and their ranges; none when they can't be told
  // so. Any thread.
  static std::optional<Made> edited(const Making &making, const Rows &before);
  // Shows `made` as the rows and tells the change: `ops` when they were
  // made against the rows shown, else compared here.
  void publish(EntryOrder::Arranged made, ArrangedFrom from, std::optional<std::vector<Op>> ops = std::nullopt);
  // Lets go of rows replaced: kept as the next rows' memory when that
  // spares a big list fresh pages, else dropped off the main thread.
  void keepForReuse(Rows rows);
  // Makes memory ready off the main thread for `rows` rows to be written
  // into, as the spare.
  QCoro::Task<void> readySpare(size_t rows);
  // Whether the rows shown have no spare memory to be written into next.
  bool wantsSpare() const;
  // The row ranges that make `after` of `before`. Any thread.
  static std::vector<Op> diff(const std::vector<Entry> &before, const std::vector<Entry> &after);

  Rows m_listing = std::make_shared<const std::vector<Entry>>();
  // The items again, changeable, while this list made or took them over
  // itself (null otherwise): a change is applied to them in place while no
  // one else holds them.
  std::shared_ptr<std::vector<Entry>> m_own;
  // The folders a shortcut's items were gathered from (and those made since
  // where its walk goes).
  std::unordered_set<std::uint32_t> m_gatheredFrom;
  std::uint64_t m_lineage = 0;
  bool m_wholePhone = false;
  Rows m_results = std::make_shared<const std::vector<Entry>>();
  // The results again, changeable, while this list took them over itself
  // (as m_own is to the items).
  std::shared_ptr<std::vector<Entry>> m_ownResults;
  // Counts the search's answers taken: the rows arranged from one answer
  // take in only its own edits.
  std::uint64_t m_answer = 0;
  QString m_query;
  EntryOrder::PhotoFilter m_photoFilter = EntryOrder::PhotoFilter::all;
  SortKey m_sortKey = SortKey::name;
  bool m_ascending = true;
  bool m_photos = false;
  QSet<QString> m_newKeys;
  QSet<QString> m_collapsed;
  std::function<void(std::string_view)> m_probe;

  Rows m_rows = std::make_shared<const std::vector<Entry>>();
  // Rows replaced that no one holds, kept for the next rows of a big list
  // to be written into (keepForReuse()).
  std::shared_ptr<std::vector<Entry>> m_spare;
  bool m_spareComing = false;
  // Readies the spare a while after the rows last grew.
  QTimer m_spareTimer;
  static constexpr int kReadySpareAfterMs = 1000;
  // How many times rows were shown (publish()).
  std::uint64_t m_shown = 0;
  std::shared_ptr<const std::vector<EntryGroup>> m_months;
  bool m_current = true;
  bool m_newResults = false;
  std::optional<ArrangedFrom> m_from;
  std::optional<CancelToken> m_arrangeTask;
  bool m_arrangeQueued = false;
  size_t m_arrangeOnWorker = kArrangeOnWorker;
  std::optional<std::uint64_t> m_revealWhenShown;
  Since m_since = Since::anything;
  // The edits of the list the rows show (the items, or the results) since
  // they were last arranged, in order.
  std::vector<ListingEdit> m_edits;
};

} // namespace vantorell

Q_DECLARE_METATYPE(vantorell::EntryList::Change)
