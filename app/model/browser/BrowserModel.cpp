// The window's stored state, navigation and the visible entries.

#include "model/browser/BrowserModel.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/text/ShownText.h"

#include "model/Prefs.h"
#include "model/browser/SpaceTrim.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"

#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/SingleThreadPool.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>
#include <functional>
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

BrowserModel::BrowserModel(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_viewMode(Prefs::viewMode()), m_tileSize(Prefs::tileSize()),
      m_search(std::make_unique<PhoneSearch>(*this)), m_sheets(std::make_unique<WindowSheets>(*this)),
      m_edits(std::make_unique<EntryEdits>(*this)), m_entrySelection(std::make_unique<EntrySelection>(*this)) {
  if (const auto &phone = m_center.phone())
    m_phoneId = phone->id;
  // Each reaction runs after the change that triggers it.
  connect(&m_center, &PhoneCenter::stateChanged, this, &BrowserModel::phoneChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::phoneChanged, this, &BrowserModel::phoneIdentityChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::revisionChanged, this, &BrowserModel::revisionChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::editedHere, this, &BrowserModel::editedElsewhere, Qt::QueuedConnection);
  connect(this, &BrowserModel::queryTextChanged, m_search.get(), &PhoneSearch::queryChanged, Qt::QueuedConnection);
}

BrowserModel::BrowserModel(QObject *parent) : BrowserModel(PhoneCenter::shared(), parent) {}

BrowserModel::~BrowserModel() {
  // Whatever still runs sees its token cancelled and the model gone.
  if (m_loadTask)
    m_loadTask->cancel();
  if (m_arrangeTask)
    m_arrangeTask->cancel();
}

// ---- Setters ----------------------------------------------------------------

void BrowserModel::setLocation(const std::optional<Location> &location) {
  if (m_location != location)
    forgetVisible();
  setIfChanged(this, m_location, location, &BrowserModel::locationChanged);
}

void BrowserModel::setViewMode(ViewMode mode) {
  setIfChanged(this, m_viewMode, mode, &BrowserModel::viewModeChanged);
  Prefs::setViewMode(mode);
}

void BrowserModel::setTileSize(double size) {
  setIfChanged(this, m_tileSize, size, &BrowserModel::tileSizeChanged);
  Prefs::setTileSize(size);
}

void BrowserModel::setSortKey(SortKey key) {
  if (m_sortKey != key)
    forgetVisible();
  setIfChanged(this, m_sortKey, key, &BrowserModel::sortKeyChanged);
}

void BrowserModel::setAscending(bool ascending) {
  if (m_ascending != ascending)
    forgetVisible();
  setIfChanged(this, m_ascending, ascending, &BrowserModel::ascendingChanged);
}

void BrowserModel::setQuery(const QString &query) {
  if (m_query != query)
    forgetVisible();
  setIfChanged(this, m_query, query, &BrowserModel::queryTextChanged);
}

void BrowserModel::setPhotoFilter(PhotoFilter filter) {
  if (m_photoFilter != filter)
    forgetVisible();
  setIfChanged(this, m_photoFilter, filter, &BrowserModel::photoFilterChanged);
}

void BrowserModel::setCollapsedGroups(const QSet<QString> &ids) {
  setIfChanged(this, m_collapsedGroups, ids, &BrowserModel::collapsedGroupsChanged);
}

void BrowserModel::setStatus(const std::optional<QString> &status) {
  setIfChanged(this, m_status, status, &BrowserModel::statusChanged);
}

void BrowserModel::setShowTransfers(bool show) {
  setIfChanged(this, m_showTransfers, show, &BrowserModel::showTransfersChanged);
}

void BrowserModel::setShowMe(bool show) { setIfChanged(this, m_showMe, show, &BrowserModel::showMeChanged); }

void BrowserModel::setEntries(std::vector<Entry> entries) {
  setEntries(std::make_shared<const std::vector<Entry>>(std::move(entries)));
}

void BrowserModel::setEntries(std::shared_ptr<const std::vector<Entry>> entries,
                              const std::shared_ptr<const std::vector<Entry>> &extending) {
  assertMainThread();
  if (m_entries != entries && !(*m_entries == *entries)) {
    if (!extending || extending != m_entries)
      ++m_entriesLineage;
    // The list replaced is freed off the main thread.
    releaseOffMainThread(std::exchange(m_entries, std::move(entries)));
    forgetVisible();
    Q_EMIT entriesChanged();
  }
  if (m_revealAfterLoad) {
    const std::uint64_t id = *m_revealAfterLoad;
    if (std::any_of(m_entries->begin(), m_entries->end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealAfterLoad.reset();
      // A list arranged on the worker shows it only once it lands.
      if (m_visibleCurrent || !arrangesOnWorker())
        Q_EMIT m_entrySelection->revealEntry(id);
      else
        m_revealWhenShown = id;
    }
  }
}

void BrowserModel::setLoading(bool loading) { setIfChanged(this, m_loading, loading, &BrowserModel::loadingChanged); }

void BrowserModel::setShowReading(bool show) {
  setIfChanged(this, m_showReading, show, &BrowserModel::showReadingChanged);
}

void BrowserModel::setFirstLoad(bool first) { setIfChanged(this, m_firstLoad, first, &BrowserModel::firstLoadChanged); }

void BrowserModel::setReadError(const std::optional<QString> &error) {
  setIfChanged(this, m_readError, error, &BrowserModel::readErrorChanged);
}

void BrowserModel::dismissReadError() {
  assertMainThread();
  setReadError(std::nullopt);
}

void BrowserModel::setNewKeys(const QSet<QString> &keys) {
  if (m_newKeys != keys)
    forgetVisible();
  setIfChanged(this, m_newKeys, keys, &BrowserModel::newKeysChanged);
}

void BrowserModel::setColumns(std::vector<Column> columns) {
  assertMainThread();
  // Told of every set. The listings replaced are freed off the main thread.
  std::swap(m_columns, columns);
  for (Column &replaced : columns)
    releaseOffMainThread(std::move(replaced.entries));
  Q_EMIT columnsChanged();
}

// ---- Rows of the window's own changes ----------------------------------------

void BrowserModel::showEdit(std::optional<std::uint64_t> gone, const std::optional<Entry> &now) {
  if (!m_location || !m_listedLocation || *m_listedLocation != *m_location)
    return;
  const bool joins = now && m_location->isFolder() && now->storageId == m_location->storage() &&
                     composed(EntryEdits::parentPath(now->path)) == composed(m_location->path());
  std::vector<Entry> rows;
  rows.reserve(m_entries->size() + 1);
  bool placed = false;
  for (const Entry &entry : *m_entries) {
    if (gone && entry.id() == *gone)
      continue;
    if (now && entry.id() == now->id()) {
      placed = true;
      if (joins || !m_location->isFolder())
        rows.push_back(*now);
      continue;
    }
    rows.push_back(entry);
  }
  if (joins && !placed && (Prefs::showHidden() || !now->name.startsWith(QLatin1Char('.'))))
    rows.push_back(*now);
  setEntries(std::move(rows));
  if (gone) {
    QSet<std::uint64_t> selection = m_entrySelection->ids();
    selection.remove(*gone);
    m_entrySelection->setIds(selection);
  }
}

// ---- Navigation -------------------------------------------------------------

void BrowserModel::go(const Location &location, bool remember) {
  assertMainThread();
  if (m_search->m_searchWholePhone)
    m_search->setSearchWholePhone(false);
  if (m_edits->renaming())
    m_edits->setRenaming(std::nullopt);
  if (m_location == location)
    return;
  if (location.isFolder())
    m_center.setLastFolder(PhoneCenter::Folder{location.storage(), location.path()});
  if (remember && m_location) {
    m_back.push_back(*m_location);
    m_forward.clear();
  }
  setLocation(location);
  m_entrySelection->setIds({});
  setQuery(QString());
  setPhotoFilter(PhotoFilter::all);
  setFirstLoad(true);
  if (location.is(Shortcut::photos)) {
    setSortKey(SortKey::modified);
    setAscending(false);
  } else {
    endNewestFirst();
  }
  reload();
}

void BrowserModel::endNewestFirst() {
  if (m_sortKey == SortKey::modified && !m_ascending) {
    setSortKey(SortKey::name);
    setAscending(true);
  }
}

void BrowserModel::goBack() {
  assertMainThread();
  if (m_back.empty())
    return;
  const Location target = m_back.back();
  m_back.pop_back();
  const bool leavingPhotos = m_location && m_location->is(Shortcut::photos);
  if (m_location)
    m_forward.push_back(*m_location);
  setLocation(target);
  m_entrySelection->setIds({});
  // Back out of Photos & Videos, the folder gets its name order back as it
  // does when left by the sidebar; every other way back keeps the sort.
  if (leavingPhotos && !target.is(Shortcut::photos))
    endNewestFirst();
  reload();
}

void BrowserModel::goForward() {
  assertMainThread();
  if (m_forward.empty())
    return;
  const Location target = m_forward.back();
  m_forward.pop_back();
  const bool leavingPhotos = m_location && m_location->is(Shortcut::photos);
  if (m_location)
    m_back.push_back(*m_location);
  setLocation(target);
  m_entrySelection->setIds({});
  if (leavingPhotos && !target.is(Shortcut::photos))
    endNewestFirst();
  reload();
}

void BrowserModel::goUp() {
  if (!m_location || m_location->isShortcut() || m_location->isRoot())
    return;
  const QString &path = m_location->path();
  QString parent = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
  if (parent.isEmpty())
    parent = QStringLiteral("/");
  go(Location::folder(m_location->storage(), parent), true);
}

// ---- Visible entries --------------------------------------------------------

namespace {

// Calls `visit` with each entry of `entries` (or of the whole-phone results)
// the query and the photo filter let through, in order.
template <class Visit>
void visitFiltered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults, const QString &query,
                   bool wholePhone, bool newOnly, const std::function<bool(const Entry &)> &isNew, Visit &&visit) {
  const QString trimmed = trimSpaces(query);
  if (wholePhone && !trimmed.isEmpty()) {
    for (const Entry &entry : wholeResults)
      visit(entry);
    return;
  }
  const QString needle = composed(trimmed);
  for (const Entry &entry : entries) {
    // A name matches by what is stored and by what is shown of it, where
    // that differs.
    if (!needle.isEmpty() && !composed(entry.name).contains(needle, Qt::CaseInsensitive)) {
      const QString shown = ShownText::visible(entry.name);
      if (shown == entry.name || !composed(shown).contains(needle, Qt::CaseInsensitive))
        continue;
    }
    if (newOnly && !isNew(entry))
      continue;
    visit(entry);
  }
}

} // namespace

bool BrowserModel::isNewIn(const Entry &entry, bool photos, const QSet<QString> &newKeys) {
  if (!photos || newKeys.isEmpty())
    return false;
  return newKeys.contains(composed(newKey(entry)));
}

std::vector<Entry> BrowserModel::filtered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults,
                                          const QString &query, bool wholePhone, PhotoFilter photoFilter, bool photos,
                                          const QSet<QString> &newKeys) {
  const QString trimmed = trimSpaces(query);
  if (wholePhone && !trimmed.isEmpty())
    return wholeResults;
  const bool newOnly = photoFilter == PhotoFilter::new_;
  if (trimmed.isEmpty() && !newOnly)
    return entries;
  std::vector<Entry> shown;
  visitFiltered(
      entries, wholeResults, query, wholePhone, newOnly,
      [&](const Entry &entry) { return isNewIn(entry, photos, newKeys); },
      [&](const Entry &entry) { shown.push_back(entry); });
  return shown;
}

BrowserModel::ShownCount BrowserModel::countShown() const {
  ShownCount count;
  const bool newOnly = m_photoFilter == PhotoFilter::new_;
  const bool photos = m_location && m_location->is(Shortcut::photos);
  if (trimSpaces(m_query).isEmpty() && !newOnly && m_entrySelection->ids().isEmpty()) {
    count.items = static_cast<qint64>(m_entries->size());
    return count;
  }
  visitFiltered(
      *m_entries, m_search->m_wholeResults, m_query, m_search->m_searchWholePhone, newOnly,
      [&](const Entry &entry) { return isNewIn(entry, photos, m_newKeys); },
      [&](const Entry &entry) {
        ++count.items;
        if (!m_entrySelection->ids().isEmpty() && m_entrySelection->ids().contains(entry.id())) {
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

BrowserModel::Arrangement BrowserModel::arrangement() const {
  return Arrangement{m_entries,
                     m_search->m_wholeResults,
                     m_query,
                     m_search->m_searchWholePhone,
                     m_photoFilter,
                     m_location && m_location->is(Shortcut::photos),
                     m_newKeys,
                     m_sortKey,
                     m_ascending,
                     nullptr,
                     0};
}

BrowserModel::ArrangedFrom BrowserModel::arrangedFrom(const Arrangement &input) const {
  ArrangedFrom from{m_entriesLineage, input.entries ? input.entries->size() : 0, input};
  from.values.entries.reset();
  from.values.base.reset();
  from.values.baseCount = 0;
  return from;
}

void BrowserModel::takeBase(Arrangement &input) const {
  if (!m_visibleFrom || !m_visible || input.wholePhone || m_visibleFrom->lineage != m_entriesLineage ||
      m_visibleFrom->count > input.entries->size())
    return;
  const Arrangement &was = m_visibleFrom->values;
  if (was.wholePhone || was.query != input.query || was.photoFilter != input.photoFilter ||
      was.photos != input.photos || was.sortKey != input.sortKey || was.ascending != input.ascending ||
      was.newKeys != input.newKeys)
    return;
  input.base = m_visible;
  input.baseCount = m_visibleFrom->count;
}

BrowserModel::Arranged BrowserModel::arrange(const Arrangement &input) {
  Arranged made;
  if (input.base) {
    // Entries added to the listing: only they are filtered and sorted, then
    // merged into the list arranged before.
    std::vector<Entry> added(input.entries->begin() + std::ptrdiff_t(input.baseCount), input.entries->end());
    if (!trimSpaces(input.query).isEmpty() || input.photoFilter == PhotoFilter::new_)
      added = filtered(added, {}, input.query, false, input.photoFilter, input.photos, input.newKeys);
    made.entries = std::make_shared<const std::vector<Entry>>(
        mergedIn(*input.base, std::move(added), input.sortKey, input.ascending));
  } else {
    made.entries = std::make_shared<const std::vector<Entry>>(
        sorted(filtered(*input.entries, input.wholeResults, input.query, input.wholePhone, input.photoFilter,
                        input.photos, input.newKeys),
               input.sortKey, input.ascending));
  }
  if (input.photos)
    made.months = std::make_shared<const std::vector<EntryGroup>>(months(*made.entries, {}));
  return made;
}

bool BrowserModel::arrangesOnWorker() const {
  const std::vector<Entry> &source = m_search->isWholePhoneSearch() ? m_search->m_wholeResults : *m_entries;
  return source.size() >= m_arrangeOnWorker;
}

void BrowserModel::forgetVisible() {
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

void BrowserModel::startArranging() {
  m_arrangeQueued = false;
  if (m_visibleCurrent || m_arrangeTask || !arrangesOnWorker())
    return;
  const CancelToken token;
  m_arrangeTask = token;
  startDetached(arrangeOnWorker(token), "arrange the visible entries");
}

QCoro::Task<void> BrowserModel::arrangeOnWorker(CancelToken token) {
  const QPointer<BrowserModel> self(this);
  Arrangement input = arrangement();
  takeBase(input);
  ArrangedFrom from = arrangedFrom(input);
  // The worker takes the input out of a holder that every copy of the
  // closure shares: the lists it was made from are let go there, not on the
  // main thread.
  auto held = std::make_shared<Arrangement>(std::move(input));
  auto work = [held, probe = m_ioProbe, token]() -> std::optional<Arranged> {
    const Arrangement taken = std::move(*held);
    if (token.isCancelled())
      return std::nullopt;
    Arranged made = arrange(taken);
    if (probe)
      probe("arrange");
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
      Q_EMIT m_entrySelection->revealEntry(id);
  }
}

// Sorting a big folder by name costs tens of milliseconds, and every view asks
// for the visible entries on each change it sees: they are arranged once per
// change of what they depend on (each setter of those values forgets them). A
// long listing is arranged on the worker; meanwhile the list last arranged
// stays.
const std::vector<Entry> &BrowserModel::visible() const { return *visibleSnapshot(); }

std::shared_ptr<const std::vector<Entry>> BrowserModel::visibleSnapshot() const {
  if (!m_visibleCurrent && !arrangesOnWorker()) {
    const Arrangement input = arrangement();
    Arranged made = arrange(input);
    m_visible = std::move(made.entries);
    m_months = std::move(made.months);
    m_visibleFrom = arrangedFrom(input);
    m_visibleCurrent = true;
  }
  if (!m_visible)
    m_visible = std::make_shared<const std::vector<Entry>>();
  return m_visible;
}

bool BrowserModel::visibleCurrent() const { return m_visibleCurrent || !arrangesOnWorker(); }

std::vector<Entry> BrowserModel::visibleEntries() const { return visible(); }

QString BrowserModel::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  return phone ? phone->shownName() : QStringLiteral("the phone");
}

QString BrowserModel::storageName(std::uint32_t storage) const {
  if (const std::shared_ptr<ConnectedPhone> &phone = m_center.phone())
    for (const Storage &candidate : phone->storages)
      if (candidate.id == storage)
        return candidate.name();
  return QStringLiteral("Storage");
}

} // namespace vantorell
