#include "model/browser/EntryList.h"

#include "model/browser/FolderChange.h"
#include "model/browser/SpaceTrim.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/ListingBudget.h"
#include "model/browser/private/ShortcutWalk.h"
#include "platform/HeapRetention.h"
#include "platform/HugePages.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/SingleThreadPool.h"
#include "task/Task.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantorell {

Q_LOGGING_CATEGORY(lcRows, "vantorell.rows", QtInfoMsg)

namespace {

// One thread arranges the rows of every window, newest change last; a
// superseded arrangement that has not begun is skipped.
QThreadPool *arrangingPool() {
  static QThreadPool *const pool = makeSingleThreadPool(QStringLiteral("vantorell.order"));
  return pool;
}

// `list` changeable in place while this list alone holds it (`own`, and no
// worker arranging it, no load still reading on); else a copy takes the
// change, which `list` then shares.
std::vector<Entry> &changeable(EntryList::Rows &list, std::shared_ptr<std::vector<Entry>> &own) {
  if (!own || own.get() != list.get() || list.use_count() > 2) {
    auto copy = std::make_shared<std::vector<Entry>>();
    copy->reserve(list->size() + 1);
    copy->insert(copy->end(), list->begin(), list->end());
    own = copy;
    releaseOffMainThread(std::exchange(list, std::move(copy)));
  }
  return *own;
}

std::vector<RowDiff::Key> keysOf(const std::vector<Entry> &rows) {
  std::vector<RowDiff::Key> keys;
  keys.reserve(rows.size());
  for (const Entry &entry : rows)
    keys.push_back(entry.id());
  return keys;
}

} // namespace

EntryList::EntryList() {
  qRegisterMetaType<EntryList::Change>();
  m_spareTimer.setSingleShot(true);
  m_spareTimer.setInterval(kReadySpareAfterMs);
  connect(&m_spareTimer, &QTimer::timeout, this, [this] {
    if (wantsSpare())
      startDetached(readySpare(m_rows->size()), "ready memory for the rows");
  });
}

EntryList::~EntryList() {
  // A running arrangement sees its token cancelled and the list gone. The
  // items and rows (a column's owner let go may hold a big folder's) go off
  // the main thread with the last who holds them.
  if (m_arrangeTask)
    m_arrangeTask->cancel();
  m_own.reset();
  m_ownResults.reset();
  releaseOffMainThread(std::move(m_listing));
  releaseOffMainThread(std::move(m_results));
  releaseOffMainThread(std::move(m_rows));
  releaseOffMainThread(std::move(m_months));
  releaseOffMainThread(std::move(m_spare));
}

// ---- The items ----------------------------------------------------------------

void EntryList::takeItems(std::shared_ptr<std::vector<Entry>> items, const Rows &extending,
                          std::vector<std::uint32_t> gatheredFrom) {
  m_gatheredFrom.clear();
  m_gatheredFrom.insert(gatheredFrom.begin(), gatheredFrom.end());
  if (!items)
    items = std::make_shared<std::vector<Entry>>();
  // A listing that extends the one held differs from it without a look;
  // another one is compared whole (a folder read again after a change is
  // most often what the items already are).
  const bool follows = extending && extending == m_listing;
  if (items.get() == m_listing.get() || (follows ? items->size() == m_listing->size() : *items == *m_listing))
    return;
  const Rows taken = items;
  m_own = std::move(items);
  setListing(taken, follows ? m_lineage : m_lineage + 1);
  Q_EMIT itemsChanged();
}

EntryList::Taken EntryList::takeChange(const ObjectDelta &delta, const Location &at, bool showHidden) {
  const std::optional<Shortcut> shortcut = at.shortcutCase();
  const FolderChange::Edit edit =
      shortcut ? FolderChange::inGathered(
                     *m_listing, delta, [&](const Entry &entry) { return ShortcutWalk::gathers(*shortcut, entry); },
                     [&](std::uint32_t folder) { return m_gatheredFrom.contains(folder); })
               : FolderChange::inFolder(*m_listing, delta, at.storage(), at.path(), showHidden);
  if (edit.unknown)
    return Taken::unknown;
  // A folder the walk would list now: what comes into it belongs.
  if (shortcut && delta.now && ShortcutWalk::walks(*shortcut, *delta.now))
    m_gatheredFrom.insert(delta.now->handle);
  if (!edit.edit)
    return Taken::taken;
  std::vector<Entry> &items = changeable(m_listing, m_own);
  FolderChange::apply(items, edit);
  qCDebug(lcRows, "took in a change of object %u: %zu items", delta.handle, items.size());
  if (!showsResults())
    takeEdits({*edit.edit});
  Q_EMIT itemsChanged();
  return Taken::taken;
}

void EntryList::takeEdits(const std::vector<ListingEdit> &edits) {
  if (m_since != Since::anything && m_since != Since::appended) {
    m_edits.insert(m_edits.end(), edits.begin(), edits.end());
    invalidate(false, Since::edited);
  } else {
    invalidate();
  }
}

// ---- The whole-phone search's results -----------------------------------------

void EntryList::takeResults(std::shared_ptr<std::vector<Entry>> results) {
  if (!results)
    results = std::make_shared<std::vector<Entry>>();
  if (results.get() == m_results.get() || *results == *m_results)
    return;
  const Rows taken = results;
  m_ownResults = std::move(results);
  releaseOffMainThread(std::exchange(m_results, taken));
  ++m_answer;
  if (showsResults())
    invalidate(true);
  Q_EMIT resultsChanged();
}

EntryList::Taken EntryList::takeResultChange(const ObjectDelta &delta, const FolderChange::Search &search) {
  const FolderChange::ResultsEdit edit = FolderChange::inResults(*m_results, delta, search);
  if (edit.unknown)
    return Taken::unknown;
  if (edit.edits.empty())
    return Taken::taken;
  std::vector<Entry> &results = changeable(m_results, m_ownResults);
  std::vector<ListingEdit> edits;
  for (const FolderChange::Edit &one : edit.edits) {
    FolderChange::apply(results, one);
    edits.push_back(*one.edit);
  }
  qCDebug(lcRows, "took in a change of object %u: %zu results", delta.handle, results.size());
  if (showsResults())
    takeEdits(edits);
  Q_EMIT resultsChanged();
  return Taken::taken;
}

// ---- Inputs -----------------------------------------------------------------

void EntryList::setListing(Rows entries, std::uint64_t lineage, const std::vector<ListingEdit> &edits) {
  if (!entries)
    entries = std::make_shared<const std::vector<Entry>>();
  if (entries == m_listing && lineage == m_lineage)
    return;
  if (m_own.get() != entries.get())
    m_own.reset();
  // Rows that show the search's results don't show the listing: they are
  // arranged from it whole when they show it again.
  if (showsResults()) {
    releaseOffMainThread(std::exchange(m_listing, std::move(entries)));
    m_lineage = lineage;
    return;
  }
  // What the listing's change is, against the rows last arranged.
  Since what = Since::anything;
  if (lineage == m_lineage && m_since != Since::anything) {
    if (!edits.empty() && m_since != Since::appended) {
      m_edits.insert(m_edits.end(), edits.begin(), edits.end());
      what = Since::edited;
    } else if (edits.empty() && m_since != Since::edited && entries->size() >= m_listing->size()) {
      what = Since::appended;
    }
  }
  releaseOffMainThread(std::exchange(m_listing, std::move(entries)));
  m_lineage = lineage;
  invalidate(false, what);
}

void EntryList::setWholePhone(bool wholePhone) {
  if (wholePhone == m_wholePhone)
    return;
  m_wholePhone = wholePhone;
  invalidate(true);
}

void EntryList::setQuery(const QString &query) {
  if (query == m_query)
    return;
  m_query = query;
  invalidate(true);
}

void EntryList::setPhotoFilter(EntryOrder::PhotoFilter filter) {
  if (filter == m_photoFilter)
    return;
  m_photoFilter = filter;
  invalidate();
}

void EntryList::setSort(SortKey key, bool ascending) {
  if (key == m_sortKey && ascending == m_ascending)
    return;
  m_sortKey = key;
  m_ascending = ascending;
  invalidate();
}

void EntryList::setPhotos(bool photos) {
  if (photos == m_photos)
    return;
  m_photos = photos;
  invalidate();
}

void EntryList::setNewKeys(const QSet<QString> &keys) {
  if (keys == m_newKeys)
    return;
  m_newKeys = keys;
  invalidate();
}

void EntryList::setCollapsedGroups(const QSet<QString> &ids) {
  if (ids == m_collapsed)
    return;
  m_collapsed = ids;
  if (m_photos)
    Q_EMIT groupsChanged();
}

void EntryList::setArrangeOnWorkerFrom(size_t count) {
  m_arrangeOnWorker = count;
  invalidate();
}

// ---- Arranging --------------------------------------------------------------

EntryOrder::ArrangeInput EntryList::input() const {
  return EntryOrder::ArrangeInput{m_listing,     m_results, m_query,   m_wholePhone,
                                  m_photoFilter, m_photos,  m_newKeys, m_sortKey,
                                  m_ascending,   nullptr,   0};
}

bool EntryList::showsResults(const EntryOrder::ArrangeInput &values) {
  return values.wholePhone && !trimSpaces(values.query).isEmpty();
}

bool EntryList::showsResults() const { return m_wholePhone && !trimSpaces(m_query).isEmpty(); }

EntryList::ArrangedFrom EntryList::arrangedFrom(const EntryOrder::ArrangeInput &input) const {
  ArrangedFrom from{m_lineage, input.entries ? input.entries->size() : 0, showsResults(input), m_answer, input};
  from.values.entries.reset();
  from.values.wholeResults.reset();
  from.values.base.reset();
  from.values.baseCount = 0;
  return from;
}

EntryList::Making EntryList::making() const {
  Making made{input(), Since::anything, {}, 0, nullptr};
  // The rows last arranged serve as the base when only the list they show
  // changed since: the listing by entries added at its end or by the edits
  // it told, the results of the same answer by the edits taken in.
  if (!m_from || m_since == Since::nothing || m_since == Since::anything)
    return made;
  const bool results = showsResults();
  if (results != m_from->results ||
      (results ? m_from->answer != m_answer || m_since != Since::edited : m_from->lineage != m_lineage))
    return made;
  made.since = m_since;
  if (m_since == Since::appended) {
    if (m_from->count > m_listing->size())
      made.since = Since::anything;
    made.appendedFrom = m_from->count;
  } else {
    made.edits = m_edits;
  }
  return made;
}

bool EntryList::arrangesOnWorker() const {
  return (showsResults() ? m_results->size() : m_listing->size()) >= m_arrangeOnWorker;
}

void EntryList::invalidate(bool newResults, Since what) {
  m_current = false;
  m_newResults = m_newResults || newResults;
  if (what == Since::anything || m_since == Since::anything)
    m_since = Since::anything;
  else
    m_since = what;
  if (m_since == Since::anything)
    m_edits.clear();
  if (m_arrangeTask) {
    m_arrangeTask->cancel();
    m_arrangeTask.reset();
  }
  // Every change of one turn of the event loop (a new location sets several
  // values) makes one arrangement.
  if (m_arrangeQueued)
    return;
  m_arrangeQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_arrangeQueued = false;
        arrangeNow();
      },
      Qt::QueuedConnection);
}

void EntryList::arrangeNow() {
  if (m_current || m_arrangeTask)
    return;
  if (!arrangesOnWorker()) {
    // A short list's page is arranged whole: cheap, and it tells an entry
    // the page changed as well.
    Making values = making();
    if (values.since == Since::appended)
      values.since = Since::anything;
    Made made = make(values, m_rows);
    publish(std::move(made.arranged), arrangedFrom(values.values), std::move(made.ops));
    return;
  }
  const CancelToken token;
  m_arrangeTask = token;
  startDetached(arrangeOnWorker(token), "arrange the visible entries");
}

EntryList::Made EntryList::make(const Making &making, const Rows &before) {
  if (making.since != Since::anything)
    if (std::optional<Made> made = edited(making, before))
      return std::move(*made);
  return Made{EntryOrder::arrange(making.values), std::nullopt};
}

std::optional<EntryList::Made> EntryList::edited(const Making &making, const Rows &before) {
  const EntryOrder::ArrangeInput &values = making.values;
  const std::vector<Entry> &rows = *before;
  // The results are shown as the search found them; the listing by the
  // query and the photo filter.
  const bool results = showsResults(values);
  const auto passes = [&](const Entry &entry) {
    return results || EntryOrder::passes(entry, values.query, values.photoFilter, values.photos, values.newKeys);
  };
  // The entries that come, in the listing's order, and the rows that go.
  std::vector<Entry> more;
  std::vector<size_t> dropped;
  // Rows whose entry was replaced, by id: where they were.
  QHash<std::uint64_t, size_t> replaced;
  if (making.since == Since::appended) {
    for (size_t k = making.appendedFrom; k < values.entries->size(); ++k)
      if (passes((*values.entries)[k]))
        more.push_back((*values.entries)[k]);
  } else {
    // What the edits leave of each entry they name, in the order they
    // first named it (an entry added comes at the list's end).
    std::vector<std::uint64_t> named;
    QHash<std::uint64_t, std::optional<Entry>> last;
    QHash<std::uint64_t, bool> replacedInPlace;
    // The entries that may be among the rows: an entry first added by
    // these edits wasn't in the listing the rows were made from.
    QSet<std::uint64_t> listedBefore;
    for (const ListingEdit &edit : making.edits) {
      if (!last.contains(edit.id)) {
        named.push_back(edit.id);
        if (edit.kind != ListingEdit::Kind::added)
          listedBefore.insert(edit.id);
      }
      if (edit.kind == ListingEdit::Kind::replaced)
        replacedInPlace.insert(edit.id, true);
      else if (edit.kind == ListingEdit::Kind::removed)
        replacedInPlace.remove(edit.id);
      last.insert(edit.id, edit.kind == ListingEdit::Kind::removed ? std::nullopt : edit.now);
    }
    QHash<std::uint64_t, size_t> held;
    if (!listedBefore.isEmpty())
      for (size_t row = 0; row < rows.size(); ++row)
        if (listedBefore.contains(rows[row].id()))
          held.insert(rows[row].id(), row);
    for (const std::uint64_t id : named) {
      const std::optional<Entry> &now = last.value(id);
      const auto at = held.constFind(id);
      const bool shown = now && passes(*now);
      if (at != held.constEnd()) {
        dropped.push_back(*at);
        if (shown) {
          // Still where it was in the listing: its place among rows that
          // order the same is the listing's, which only a whole arrangement
          // tells.
          if (!replacedInPlace.contains(id))
            return std::nullopt;
          replaced.insert(id, *at);
        }
      }
      if (shown)
        more.push_back(*now);
    }
    std::sort(dropped.begin(), dropped.end());
  }
  if (more.empty() && dropped.empty()) {
    Made same{EntryOrder::Arranged{before, nullptr}, std::vector<Op>{}, true};
    if (values.photos)
      same.arranged.months = std::make_shared<const std::vector<EntryGroup>>(EntryOrder::months(rows, {}));
    return same;
  }
  EntryOrder::Placed placed = EntryOrder::placedIn(rows, dropped, std::move(more), values.sortKey, values.ascending,
                                                   making.spare ? std::move(*making.spare) : std::vector<Entry>());
  if (placed.tied && !replaced.isEmpty())
    return std::nullopt;
  Made made;
  auto after = std::make_shared<std::vector<Entry>>(std::move(placed.entries));
  const std::vector<Entry> &now = *after;
  std::vector<Op> ops;
  if (rows.empty() || now.empty()) {
    ops.push_back(Op{Op::Kind::reset, 0, 0});
  } else {
    // A replaced row that lands between the same rows kept is changed
    // where it is; one that lands elsewhere moves.
    std::vector<char> stays(rows.size(), 0);
    std::vector<int> changedRows;
    bool moves = false;
    for (size_t k = 0; k < placed.at.size(); ++k) {
      const size_t a = placed.at[k];
      const auto was = replaced.constFind(now[a].id());
      if (was == replaced.constEnd())
        continue;
      const size_t b = *was;
      const size_t droppedBefore = size_t(std::lower_bound(dropped.begin(), dropped.end(), b) - dropped.begin());
      if (b - droppedBefore == a - k) {
        stays[b] = 1;
        changedRows.push_back(static_cast<int>(a));
      } else {
        moves = true;
      }
    }
    struct Run {
      int at;
      int count;
    };
    const auto addTo = [](std::vector<Run> &runs, int row) {
      if (!runs.empty() && runs.back().at + runs.back().count == row)
        ++runs.back().count;
      else
        runs.push_back(Run{row, 1});
    };
    std::vector<Run> gone, come;
    for (const size_t b : dropped)
      if (!stays[b])
        addTo(gone, static_cast<int>(b));
    for (const size_t a : placed.at)
      if (!std::binary_search(changedRows.begin(), changedRows.end(), static_cast<int>(a)))
        addTo(come, static_cast<int>(a));
    if (moves || gone.size() + come.size() > kMostRuns) {
      const auto replacedCount = static_cast<size_t>(replaced.size());
      const bool sameRows = dropped.size() == replacedCount && placed.at.size() == replacedCount;
      // Kept rows that go and come again are told as one rearrangement,
      // with each replaced row changed.
      ops.push_back(Op{sameRows ? Op::Kind::moved : Op::Kind::rearranged, 0, static_cast<int>(now.size())});
      for (const size_t a : placed.at)
        if (replaced.contains(now[a].id()) &&
            !std::binary_search(changedRows.begin(), changedRows.end(), static_cast<int>(a)))
          changedRows.push_back(static_cast<int>(a));
      std::sort(changedRows.begin(), changedRows.end());
    } else {
      for (auto run = gone.rbegin(); run != gone.rend(); ++run)
        ops.push_back(Op{Op::Kind::removed, run->at, run->count});
      for (const Run &run : come)
        ops.push_back(Op{Op::Kind::inserted, run.at, run.count});
    }
    if (!changedRows.empty())
      for (const Op &range : RowDiff::changedRanges(changedRows, kMostRuns))
        ops.push_back(range);
  }
  made.arranged.entries = std::move(after);
  if (values.photos)
    made.arranged.months = std::make_shared<const std::vector<EntryGroup>>(EntryOrder::months(now, {}));
  made.ops = std::move(ops);
  made.placed = true;
  return made;
}

QCoro::Task<void> EntryList::arrangeOnWorker(CancelToken token) {
  const QPointer<EntryList> self(this);
  Making values = making();
  if (values.since != Since::anything)
    values.spare = std::exchange(m_spare, nullptr);
  ArrangedFrom from = arrangedFrom(values.values);
  // The worker takes the input, and the rows shown now, out of a holder
  // that every copy of the closure shares: the lists it was made from are
  // let go there, not on the main thread, and the rows before are left to
  // this list alone once they are replaced (keepForReuse()).
  struct Work {
    Making making;
    Rows before;
  };
  auto held = std::make_shared<Work>(Work{std::move(values), m_rows});
  // A whole arrangement is compared with the rows shown now on the worker
  // too; it is compared again on landing only if others were shown
  // meanwhile.
  auto work = [held, probe = m_probe, token]() -> std::optional<Made> {
    const Making taken = std::move(held->making);
    const Rows before = std::move(held->before);
    if (token.isCancelled())
      return std::nullopt;
    Made made = make(taken, before);
    if (!made.ops && made.arranged.entries)
      made.ops = diff(*before, *made.arranged.entries);
    announceCall(probe, made.placed ? "place" : "arrange");
    return std::optional<Made>(std::move(made));
  };
  const std::uint64_t shownBefore = m_shown;
  QCoro::Task<std::optional<Made>> call = PhoneIO::runOn(arrangingPool(), work);
  std::optional<Made> done = co_await call;
  // Made from inputs that have changed since: a newer arrangement follows.
  if (!self || !done || token.isCancelled())
    co_return;
  m_arrangeTask.reset();
  std::optional<std::vector<Op>> ops;
  if (m_shown == shownBefore)
    ops = std::move(done->ops);
  publish(std::move(done->arranged), std::move(from), std::move(ops));
}

std::vector<EntryList::Op> EntryList::diff(const std::vector<Entry> &before, const std::vector<Entry> &after) {
  return RowDiff::diff(
      keysOf(before), keysOf(after), [&](size_t was, size_t now) { return before[was] == after[now]; }, kMostRuns);
}

void EntryList::publish(EntryOrder::Arranged made, ArrangedFrom from, std::optional<std::vector<Op>> ops) {
  Change change;
  change.before = m_rows;
  change.after = made.entries ? std::move(made.entries) : std::make_shared<const std::vector<Entry>>();
  change.newResults = std::exchange(m_newResults, false);
  if (change.before != change.after) {
    change.ops = ops ? std::move(*ops) : diff(*change.before, *change.after);
    // The same rows as before: the list shown stays, so that whoever holds
    // it still holds the rows.
    if (change.ops.empty())
      releaseOffMainThread(std::exchange(change.after, change.before));
  }
  const bool hadGroups = m_months && !m_months->empty();
  releaseOffMainThread(std::exchange(m_months, std::move(made.months)));
  m_rows = change.after;
  ++m_shown;
  m_from = std::move(from);
  m_current = true;
  m_since = Since::nothing;
  m_edits.clear();
  const bool told = !change.ops.empty() || change.newResults;
  if (told) {
    qCDebug(lcRows, "rows changed: %zu rows in %zu steps", change.after->size(), change.ops.size());
    Q_EMIT changed(change);
  }
  // A change of the rows brings their groups with it; rows arranged again
  // the same (new-photo keys) tell the groups alone.
  if (!told && (hadGroups || (m_months && !m_months->empty())))
    Q_EMIT groupsChanged();
  if (m_revealWhenShown) {
    const std::uint64_t id = *m_revealWhenShown;
    if (std::any_of(m_rows->begin(), m_rows->end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealWhenShown.reset();
      Q_EMIT revealed(id);
    }
  }
  keepForReuse(std::move(change.before));
}

namespace {

// Rows that big are kept for reuse: from the size at which the C library
// may hand a freed list's memory back to the system (a fresh mapping of its
// own, or the top of the heap trimmed: HeapRetention), up to a small share
// of the memory this program may use.
bool worthKeeping(size_t rows) {
  static const std::int64_t kMost = std::min<std::int64_t>(ListingBudget::memoryLimit() / 32, 64 * 1024 * 1024);
  const auto bytes = static_cast<std::int64_t>(rows * sizeof(Entry));
  return bytes >= HeapRetention::kTrimThreshold && bytes <= kMost;
}

} // namespace

void EntryList::keepForReuse(Rows rows) {
  // The rows before, when no one else holds them: the next change's rows
  // are written into their memory (placedIn()), which the system would
  // otherwise take back and fault in afresh, page by page.
  // Only rows with room for those shown now serve (a load's pages before
  // its last one don't).
  if (rows && rows != m_rows && rows.use_count() == 1 && rows->capacity() > m_rows->size() &&
      worthKeeping(rows->capacity())) {
    // Made changeable (EntryOrder::Arranged), shared as a list that never
    // changes, and now held here alone.
    releaseOffMainThread(std::exchange(m_spare, std::const_pointer_cast<std::vector<Entry>>(std::move(rows))));
    return;
  }
  // Else they go off the main thread with the last who holds them.
  releaseOffMainThread(std::move(rows));
  // Rows that grew past the ones before (a load's pages) have none to
  // reuse: memory for them is made ready off the main thread once they stop
  // growing (not for each page of a load).
  if (wantsSpare())
    m_spareTimer.start();
}

bool EntryList::wantsSpare() const {
  return (!m_spare || m_spare->capacity() <= m_rows->size()) && !m_spareComing && worthKeeping(m_rows->size());
}

QCoro::Task<void> EntryList::readySpare(size_t rows) {
  const QPointer<EntryList> self(this);
  m_spareComing = true;
  auto made = [rows] {
    auto spare = std::make_shared<std::vector<Entry>>();
    spare->reserve(rows + rows / 32);
    HugePages::prefer(spare->data(), spare->capacity() * sizeof(Entry));
    // Empty entries, made now: the pages are there when rows are, and the
    // rows are written over them (placedIn()) rather than made there.
    spare->resize(spare->capacity());
    return spare;
  };
  QCoro::Task<std::shared_ptr<std::vector<Entry>>> call = PhoneIO::runOn(arrangingPool(), made);
  std::shared_ptr<std::vector<Entry>> spare = co_await call;
  if (!self)
    co_return;
  m_spareComing = false;
  if (!m_spare || m_spare->capacity() < spare->capacity())
    std::swap(m_spare, spare);
  releaseOffMainThread(std::move(spare));
  // Rows that grew past it while it was made (a load's last page) have
  // memory made ready for them in turn.
  if (wantsSpare())
    m_spareTimer.start();
}

// ---- The rows ---------------------------------------------------------------

std::optional<std::vector<EntryGroup>> EntryList::groups() const {
  // Made with the rows they group, when the photos shortcut's rows were.
  if (!m_photos || !m_months)
    return std::nullopt;
  std::vector<EntryGroup> groups = *m_months;
  for (EntryGroup &group : groups)
    group.collapsed = m_collapsed.contains(group.id);
  return groups;
}

void EntryList::reveal(std::uint64_t id) {
  // Stale rows show it once those made from the inputs now are told.
  if (m_current)
    Q_EMIT revealed(id);
  else
    m_revealWhenShown = id;
}

EntryList::ShownCount EntryList::countShown(const QSet<std::uint64_t> &selected) const {
  ShownCount count;
  const bool newOnly = m_photoFilter == EntryOrder::PhotoFilter::new_;
  if (trimSpaces(m_query).isEmpty() && !newOnly && selected.isEmpty()) {
    count.items = static_cast<qint64>(m_listing->size());
    return count;
  }
  EntryOrder::visitFiltered(
      *m_listing, *m_results, m_query, m_wholePhone, newOnly,
      [&](const Entry &entry) { return EntryOrder::isNewIn(entry, m_photos, m_newKeys); },
      [&](const Entry &entry) {
        ++count.items;
        if (!selected.isEmpty() && selected.contains(entry.id())) {
          ++count.selected;
          if (entry.isFolder)
            return;
          ++count.files;
          if (const std::optional<std::int64_t> size = entry.knownSize())
            count.bytes += *size;
          else
            ++count.unknownSizes;
        }
      });
  return count;
}

} // namespace vantorell
