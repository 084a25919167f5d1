#include "model/browser/EntryArrangement.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/SpaceTrim.h"
#include "model/browser/private/CallProbe.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/SingleThreadPool.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantorell {

namespace {

// One thread arranges the visible entries of every window, newest change
// last; a superseded arrangement that has not begun is skipped.
QThreadPool *arrangingPool() {
  static QThreadPool *const pool = makeSingleThreadPool(QStringLiteral("vantorell.order"));
  return pool;
}

} // namespace

EntryArrangement::EntryArrangement(BrowserModel &window) : m_window(window) {}

EntryArrangement::~EntryArrangement() {
  // A running arrangement sees its token cancelled and the part gone.
  if (m_arrangeTask)
    m_arrangeTask->cancel();
}

// ---- Setters ----------------------------------------------------------------

void EntryArrangement::setSortKey(SortKey key) {
  if (m_sortKey != key)
    forgetVisible();
  setIfChanged(this, m_sortKey, key, &EntryArrangement::sortKeyChanged);
}

void EntryArrangement::setAscending(bool ascending) {
  if (m_ascending != ascending)
    forgetVisible();
  setIfChanged(this, m_ascending, ascending, &EntryArrangement::ascendingChanged);
}

void EntryArrangement::setQuery(const QString &query) {
  if (m_query != query)
    forgetVisible();
  setIfChanged(this, m_query, query, &EntryArrangement::queryTextChanged);
}

void EntryArrangement::setPhotoFilter(PhotoFilter filter) {
  if (m_photoFilter != filter)
    forgetVisible();
  setIfChanged(this, m_photoFilter, filter, &EntryArrangement::photoFilterChanged);
}

void EntryArrangement::setCollapsedGroups(const QSet<QString> &ids) {
  setIfChanged(this, m_collapsedGroups, ids, &EntryArrangement::collapsedGroupsChanged);
}

void EntryArrangement::endNewestFirst() {
  if (m_sortKey == SortKey::modified && !m_ascending) {
    setSortKey(SortKey::name);
    setAscending(true);
  }
}

// ---- Month groups -----------------------------------------------------------

std::optional<std::vector<EntryGroup>> EntryArrangement::groups() const {
  const std::optional<Location> &location = m_window.location();
  if (!location || !location->is(Shortcut::photos))
    return std::nullopt;
  const std::shared_ptr<const std::vector<Entry>> shown = visibleSnapshot();
  // Made with the visible entries, on the worker for a long listing; here
  // only when the list still shown was arranged for another place.
  if (!m_months)
    m_months = std::make_shared<const std::vector<EntryGroup>>(EntryOrder::months(*shown, {}));
  std::vector<EntryGroup> groups = *m_months;
  for (EntryGroup &group : groups)
    group.collapsed = m_collapsedGroups.contains(group.id);
  return groups;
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
  if (m_collapsedGroups.contains(id))
    setCollapsedGroups({});
  else
    setAllGroups(true);
}

void EntryArrangement::setAllGroups(bool collapsed) {
  assertMainThread();
  QSet<QString> ids;
  if (collapsed)
    if (const std::optional<std::vector<EntryGroup>> current = groups())
      for (const EntryGroup &group : *current)
        ids.insert(group.id);
  setCollapsedGroups(ids);
}

// ---- Visible entries --------------------------------------------------------

EntryArrangement::ShownCount EntryArrangement::countShown() const {
  ShownCount count;
  const bool newOnly = m_photoFilter == PhotoFilter::new_;
  const std::optional<Location> &location = m_window.location();
  const bool photos = location && location->is(Shortcut::photos);
  const QSet<std::uint64_t> &selected = m_window.selection().ids();
  if (trimSpaces(m_query).isEmpty() && !newOnly && selected.isEmpty()) {
    count.items = static_cast<qint64>(m_window.listing().entries().size());
    return count;
  }
  const QSet<QString> &newKeys = m_window.newPhotos().newKeys();
  EntryOrder::visitFiltered(
      m_window.listing().entries(), m_window.search().m_wholeResults, m_query, m_window.search().m_searchWholePhone,
      newOnly, [&](const Entry &entry) { return EntryOrder::isNewIn(entry, photos, newKeys); },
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

EntryOrder::ArrangeInput EntryArrangement::input() const {
  const std::optional<Location> &location = m_window.location();
  return EntryOrder::ArrangeInput{m_window.listing().m_entries,
                                  m_window.search().m_wholeResults,
                                  m_query,
                                  m_window.search().m_searchWholePhone,
                                  m_photoFilter,
                                  location && location->is(Shortcut::photos),
                                  m_window.newPhotos().newKeys(),
                                  m_sortKey,
                                  m_ascending,
                                  nullptr,
                                  0};
}

EntryArrangement::ArrangedFrom EntryArrangement::arrangedFrom(const EntryOrder::ArrangeInput &input) const {
  ArrangedFrom from{m_window.listing().m_entriesLineage, input.entries ? input.entries->size() : 0, input};
  from.values.entries.reset();
  from.values.base.reset();
  from.values.baseCount = 0;
  return from;
}

void EntryArrangement::takeBase(EntryOrder::ArrangeInput &input) const {
  if (!m_visibleFrom || !m_visible || input.wholePhone ||
      m_visibleFrom->lineage != m_window.listing().m_entriesLineage || m_visibleFrom->count > input.entries->size())
    return;
  const EntryOrder::ArrangeInput &was = m_visibleFrom->values;
  if (was.wholePhone || was.query != input.query || was.photoFilter != input.photoFilter ||
      was.photos != input.photos || was.sortKey != input.sortKey || was.ascending != input.ascending ||
      was.newKeys != input.newKeys)
    return;
  input.base = m_visible;
  input.baseCount = m_visibleFrom->count;
}

bool EntryArrangement::arrangesOnWorker() const {
  const PhoneSearch &search = m_window.search();
  const std::vector<Entry> &source = search.isWholePhoneSearch() ? search.m_wholeResults : m_window.listing().entries();
  return source.size() >= m_arrangeOnWorker;
}

void EntryArrangement::forgetVisible() {
  m_visibleCurrent = false;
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
      this, [this] { startArranging(); }, Qt::QueuedConnection);
}

void EntryArrangement::startArranging() {
  m_arrangeQueued = false;
  if (m_visibleCurrent || m_arrangeTask || !arrangesOnWorker())
    return;
  const CancelToken token;
  m_arrangeTask = token;
  startDetached(arrangeOnWorker(token), "arrange the visible entries");
}

QCoro::Task<void> EntryArrangement::arrangeOnWorker(CancelToken token) {
  using Arranged = EntryOrder::Arranged;
  const QPointer<EntryArrangement> self(this);
  EntryOrder::ArrangeInput values = input();
  takeBase(values);
  ArrangedFrom from = arrangedFrom(values);
  // The worker takes the input out of a holder that every copy of the
  // closure shares: the lists it was made from are let go there, not on the
  // main thread.
  auto held = std::make_shared<EntryOrder::ArrangeInput>(std::move(values));
  auto work = [held, probe = m_window.m_ioProbe, token]() -> std::optional<Arranged> {
    const EntryOrder::ArrangeInput taken = std::move(*held);
    if (token.isCancelled())
      return std::nullopt;
    Arranged made = EntryOrder::arrange(taken);
    announceCall(probe, "arrange");
    return std::optional<Arranged>(std::move(made));
  };
  QCoro::Task<std::optional<Arranged>> call = PhoneIO::runOn(arrangingPool(), work);
  std::optional<Arranged> made = co_await call;
  // Made from values that have changed since: a newer arrangement follows.
  if (!self || !made || token.isCancelled())
    co_return;
  m_arrangeTask.reset();
  releaseOffMainThread(std::exchange(m_visible, std::move(made->entries)));
  releaseOffMainThread(std::exchange(m_months, std::move(made->months)));
  m_visibleFrom = std::move(from);
  m_visibleCurrent = true;
  Q_EMIT visibleChanged();
  if (m_revealWhenShown) {
    const std::uint64_t id = *m_revealWhenShown;
    m_revealWhenShown.reset();
    if (std::any_of(m_visible->begin(), m_visible->end(), [id](const Entry &entry) { return entry.id() == id; }))
      Q_EMIT m_window.selection().revealEntry(id);
  }
}

void EntryArrangement::revealListed(std::uint64_t id) {
  // A list arranged on the worker shows it only once it lands.
  if (m_visibleCurrent || !arrangesOnWorker())
    Q_EMIT m_window.selection().revealEntry(id);
  else
    m_revealWhenShown = id;
}

// Sorting a big folder by name costs tens of milliseconds, and every view asks
// for the visible entries on each change it sees: they are arranged once per
// change of what they depend on (each setter of those values forgets them). A
// long listing is arranged on the worker; meanwhile the list last arranged
// stays.
const std::vector<Entry> &EntryArrangement::visible() const { return *visibleSnapshot(); }

std::shared_ptr<const std::vector<Entry>> EntryArrangement::visibleSnapshot() const {
  if (!m_visibleCurrent && !arrangesOnWorker()) {
    const EntryOrder::ArrangeInput values = input();
    EntryOrder::Arranged made = EntryOrder::arrange(values);
    m_visible = std::move(made.entries);
    m_months = std::move(made.months);
    m_visibleFrom = arrangedFrom(values);
    m_visibleCurrent = true;
  }
  if (!m_visible)
    m_visible = std::make_shared<const std::vector<Entry>>();
  return m_visible;
}

bool EntryArrangement::visibleCurrent() const { return m_visibleCurrent || !arrangesOnWorker(); }

std::vector<Entry> EntryArrangement::visibleEntries() const { return visible(); }

} // namespace vantorell
