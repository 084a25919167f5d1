#include "model/browser/EntryList.h"

#include "model/browser/SpaceTrim.h"
#include "model/browser/private/CallProbe.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/SingleThreadPool.h"
#include "task/Task.h"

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

std::vector<RowDiff::Key> keysOf(const std::vector<Entry> &rows) {
  std::vector<RowDiff::Key> keys;
  keys.reserve(rows.size());
  for (const Entry &entry : rows)
    keys.push_back(entry.id());
  return keys;
}

} // namespace

EntryList::EntryList() { qRegisterMetaType<EntryList::Change>(); }

EntryList::~EntryList() {
  // A running arrangement sees its token cancelled and the list gone.
  if (m_arrangeTask)
    m_arrangeTask->cancel();
}

// ---- Inputs -----------------------------------------------------------------

void EntryList::setListing(Rows entries, std::uint64_t lineage) {
  if (!entries)
    entries = std::make_shared<const std::vector<Entry>>();
  if (entries == m_listing && lineage == m_lineage)
    return;
  releaseOffMainThread(std::exchange(m_listing, std::move(entries)));
  m_lineage = lineage;
  invalidate();
}

void EntryList::setSearch(bool wholePhone, const std::vector<Entry> &results) {
  if (wholePhone == m_wholePhone && results == m_wholeResults)
    return;
  m_wholePhone = wholePhone;
  m_wholeResults = results;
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
  return EntryOrder::ArrangeInput{m_listing,     m_wholeResults, m_query,   m_wholePhone,
                                  m_photoFilter, m_photos,       m_newKeys, m_sortKey,
                                  m_ascending,   nullptr,        0};
}

EntryList::ArrangedFrom EntryList::arrangedFrom(const EntryOrder::ArrangeInput &input) const {
  ArrangedFrom from{m_lineage, input.entries ? input.entries->size() : 0, input};
  from.values.entries.reset();
  from.values.base.reset();
  from.values.baseCount = 0;
  return from;
}

void EntryList::takeBase(EntryOrder::ArrangeInput &input) const {
  // The rows last arranged serve as the base when the inputs differ only by
  // entries added to the same listing.
  if (!m_from || !m_rows || input.wholePhone || m_from->lineage != m_lineage || m_from->count > input.entries->size())
    return;
  const EntryOrder::ArrangeInput &was = m_from->values;
  if (was.wholePhone || was.query != input.query || was.photoFilter != input.photoFilter ||
      was.photos != input.photos || was.sortKey != input.sortKey || was.ascending != input.ascending ||
      was.newKeys != input.newKeys)
    return;
  input.base = m_rows;
  input.baseCount = m_from->count;
}

bool EntryList::arrangesOnWorker() const {
  return (m_wholePhone ? m_wholeResults.size() : m_listing->size()) >= m_arrangeOnWorker;
}

void EntryList::invalidate(bool newResults) {
  m_current = false;
  m_newResults = m_newResults || newResults;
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
    const EntryOrder::ArrangeInput values = input();
    publish(EntryOrder::arrange(values), arrangedFrom(values));
    return;
  }
  const CancelToken token;
  m_arrangeTask = token;
  startDetached(arrangeOnWorker(token), "arrange the visible entries");
}

QCoro::Task<void> EntryList::arrangeOnWorker(CancelToken token) {
  using Arranged = EntryOrder::Arranged;
  const QPointer<EntryList> self(this);
  EntryOrder::ArrangeInput values = input();
  takeBase(values);
  ArrangedFrom from = arrangedFrom(values);
  // The worker takes the input out of a holder that every copy of the
  // closure shares: the lists it was made from are let go there, not on the
  // main thread.
  auto held = std::make_shared<EntryOrder::ArrangeInput>(std::move(values));
  // The rows are compared with those shown now on the worker too; they are
  // compared again on landing only if others were shown meanwhile.
  struct Done {
    Arranged made;
    std::vector<Op> ops;
  };
  auto work = [held, before = m_rows, probe = m_probe, token]() -> std::optional<Done> {
    const EntryOrder::ArrangeInput taken = std::move(*held);
    if (token.isCancelled())
      return std::nullopt;
    Done done{EntryOrder::arrange(taken), {}};
    if (done.made.entries)
      done.ops = diff(*before, *done.made.entries);
    announceCall(probe, "arrange");
    return std::optional<Done>(std::move(done));
  };
  const Rows before = m_rows;
  QCoro::Task<std::optional<Done>> call = PhoneIO::runOn(arrangingPool(), work);
  std::optional<Done> done = co_await call;
  // Made from inputs that have changed since: a newer arrangement follows.
  if (!self || !done || token.isCancelled())
    co_return;
  m_arrangeTask.reset();
  std::optional<std::vector<Op>> ops;
  if (m_rows == before)
    ops = std::move(done->ops);
  publish(std::move(done->made), std::move(from), std::move(ops));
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
  m_from = std::move(from);
  m_current = true;
  if (!change.ops.empty() || change.newResults) {
    qCDebug(lcRows, "rows changed: %zu rows in %zu steps", change.after->size(), change.ops.size());
    Q_EMIT changed(change);
  }
  if (hadGroups || (m_months && !m_months->empty()))
    Q_EMIT groupsChanged();
  if (m_revealWhenShown) {
    const std::uint64_t id = *m_revealWhenShown;
    if (std::any_of(m_rows->begin(), m_rows->end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealWhenShown.reset();
      Q_EMIT revealed(id);
    }
  }
  // The rows before go off the main thread with the last who holds them.
  releaseOffMainThread(std::move(change.before));
}

// ---- The rows ---------------------------------------------------------------

EntryList::Rows EntryList::snapshot() const {
  // A short list is arranged when asked for first; the change is told then.
  if (!m_current && !m_arrangeTask && !arrangesOnWorker())
    const_cast<EntryList *>(this)->arrangeNow();
  return m_rows;
}

bool EntryList::current() const { return m_current || !arrangesOnWorker(); }

std::optional<std::vector<EntryGroup>> EntryList::groups() const {
  if (!m_photos)
    return std::nullopt;
  const Rows shown = snapshot();
  // Made with the rows, on the worker for a long list; here only when the
  // rows still shown were arranged for another place.
  if (!m_months)
    const_cast<EntryList *>(this)->m_months =
        std::make_shared<const std::vector<EntryGroup>>(EntryOrder::months(*shown, {}));
  std::vector<EntryGroup> groups = *m_months;
  for (EntryGroup &group : groups)
    group.collapsed = m_collapsed.contains(group.id);
  return groups;
}

void EntryList::reveal(std::uint64_t id) {
  // Rows arranged on the worker show it only once they land.
  if (current()) {
    snapshot();
    Q_EMIT revealed(id);
  } else {
    m_revealWhenShown = id;
  }
}

EntryList::ShownCount EntryList::countShown(const QSet<std::uint64_t> &selected) const {
  ShownCount count;
  const bool newOnly = m_photoFilter == EntryOrder::PhotoFilter::new_;
  if (trimSpaces(m_query).isEmpty() && !newOnly && selected.isEmpty()) {
    count.items = static_cast<qint64>(m_listing->size());
    return count;
  }
  EntryOrder::visitFiltered(
      *m_listing, m_wholeResults, m_query, m_wholePhone, newOnly,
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
