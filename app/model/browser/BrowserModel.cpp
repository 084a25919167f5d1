// The window's stored state, navigation and the visible entries.

#include "model/browser/BrowserModel.h"

#include "model/ConnectedPhone.h"
#include "model/Observable.h"
#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/browser/SpaceTrim.h"

#include <algorithm>

namespace vantorell {

BrowserModel::BrowserModel(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_viewMode(Prefs::viewMode()), m_tileSize(Prefs::tileSize()) {}

BrowserModel::BrowserModel(QObject *parent) : BrowserModel(PhoneCenter::shared(), parent) {}

BrowserModel::~BrowserModel() {
  // Whatever still runs sees its token cancelled and the model gone.
  if (m_loadTask)
    m_loadTask->cancel();
  if (m_searchTask)
    m_searchTask->cancel();
}

// ---- Setters ----------------------------------------------------------------

void BrowserModel::setLocation(const std::optional<Location> &location) {
  m_visible.reset();
  setIfChanged(this, m_location, location, &BrowserModel::locationChanged);
}

void BrowserModel::setSelection(const QSet<std::uint64_t> &selection) {
  setIfChanged(this, m_selection, selection, &BrowserModel::selectionChanged);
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
  m_visible.reset(); setIfChanged(this, m_sortKey, key, &BrowserModel::sortKeyChanged); }

void BrowserModel::setAscending(bool ascending) {
  m_visible.reset();
  setIfChanged(this, m_ascending, ascending, &BrowserModel::ascendingChanged);
}

void BrowserModel::setQuery(const QString &query) {
  m_visible.reset();
  setIfChanged(this, m_query, query, &BrowserModel::queryTextChanged);
}

void BrowserModel::setPhotoFilter(PhotoFilter filter) {
  m_visible.reset();
  setIfChanged(this, m_photoFilter, filter, &BrowserModel::photoFilterChanged);
}

void BrowserModel::setCollapsedGroups(const QSet<QString> &ids) {
  setIfChanged(this, m_collapsedGroups, ids, &BrowserModel::collapsedGroupsChanged);
}

void BrowserModel::setStatus(const std::optional<QString> &status) {
  setIfChanged(this, m_status, status, &BrowserModel::statusChanged);
}

void BrowserModel::setRenaming(const std::optional<std::uint64_t> &id) {
  setIfChanged(this, m_renaming, id, &BrowserModel::renamingChanged);
}

void BrowserModel::setRenameProblem(const std::optional<QString> &problem) {
  setIfChanged(this, m_renameProblem, problem, &BrowserModel::renameProblemChanged);
}

void BrowserModel::setSheet(const std::optional<Sheet> &sheet) {
  setAlways(this, m_sheet, sheet, &BrowserModel::sheetChanged);
}

void BrowserModel::setConflicts(const ConflictQueue &conflicts) {
  setAlways(this, m_conflicts, conflicts, &BrowserModel::conflictsChanged);
}

void BrowserModel::setDropHint(const std::optional<DropHint> &hint) {
  setIfChanged(this, m_dropHint, hint, &BrowserModel::dropHintChanged);
}

void BrowserModel::setInfoEntry(const std::optional<Entry> &entry) {
  setIfChanged(this, m_infoEntry, entry, &BrowserModel::infoEntryChanged);
}

void BrowserModel::setShowTransfers(bool show) {
  setIfChanged(this, m_showTransfers, show, &BrowserModel::showTransfersChanged);
}

void BrowserModel::setShowMe(bool show) { setIfChanged(this, m_showMe, show, &BrowserModel::showMeChanged); }

void BrowserModel::setEntries(const std::vector<Entry> &entries) {
  m_visible.reset();
  setIfChanged(this, m_entries, entries, &BrowserModel::entriesChanged);
  if (m_revealAfterLoad) {
    const std::uint64_t id = *m_revealAfterLoad;
    if (std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealAfterLoad.reset();
      Q_EMIT revealEntry(id);
    }
  }
}

void BrowserModel::setLoading(bool loading) { setIfChanged(this, m_loading, loading, &BrowserModel::loadingChanged); }

void BrowserModel::setShowReading(bool show) {
  setIfChanged(this, m_showReading, show, &BrowserModel::showReadingChanged);
}

void BrowserModel::setFirstLoad(bool first) {
  setIfChanged(this, m_firstLoad, first, &BrowserModel::firstLoadChanged);
}

void BrowserModel::setReadError(const std::optional<QString> &error) {
  setIfChanged(this, m_readError, error, &BrowserModel::readErrorChanged);
}

void BrowserModel::dismissReadError() {
  assertMainThread();
  setReadError(std::nullopt);
}

void BrowserModel::setNewKeys(const QSet<QString> &keys) {
  m_visible.reset();
  setIfChanged(this, m_newKeys, keys, &BrowserModel::newKeysChanged);
}

void BrowserModel::setColumns(const std::vector<Column> &columns) {
  setAlways(this, m_columns, columns, &BrowserModel::columnsChanged);
}

void BrowserModel::setSearchWholePhone(bool whole) {
  m_visible.reset();
  setIfChanged(this, m_searchWholePhone, whole, &BrowserModel::searchWholePhoneChanged);
}

void BrowserModel::setWholeResults(const std::vector<Entry> &results) {
  m_visible.reset();
  setIfChanged(this, m_wholeResults, results, &BrowserModel::wholeResultsChanged);
}

void BrowserModel::setSearchingWhole(bool searching) {
  setIfChanged(this, m_searchingWhole, searching, &BrowserModel::searchingWholeChanged);
}

// ---- Navigation -------------------------------------------------------------

void BrowserModel::go(const Location &location, bool remember) {
  assertMainThread();
  if (m_searchWholePhone)
    setSearchWholePhone(false);
  if (m_renaming)
    setRenaming(std::nullopt);
  if (m_location == location)
    return;
  if (location.isFolder())
    m_center.setLastFolder(PhoneCenter::Folder{location.storage(), location.path()});
  if (remember && m_location) {
    m_back.push_back(*m_location);
    m_forward.clear();
  }
  setLocation(location);
  setSelection({});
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
  setSelection({});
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
  setSelection({});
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

std::vector<Entry> BrowserModel::shownEntries() const {
  const QString trimmed = trimSpaces(m_query);
  if (m_searchWholePhone && !trimmed.isEmpty())
    return m_wholeResults;
  const bool newOnly = m_photoFilter == PhotoFilter::new_;
  if (trimmed.isEmpty() && !newOnly)
    return m_entries;
  const QString needle = trimmed.normalized(QString::NormalizationForm_C);
  std::vector<Entry> shown;
  for (const Entry &entry : m_entries) {
    if (!needle.isEmpty() &&
        !entry.name.normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive))
      continue;
    if (newOnly && !isNew(entry))
      continue;
    shown.push_back(entry);
  }
  return shown;
}

// Sorting a big folder by name costs tens of milliseconds, and every view asks
// for the visible entries on each change it sees: they are sorted once per
// change of what they depend on (each setter of those values forgets them).
const std::vector<Entry> &BrowserModel::visible() const { return *visibleSnapshot(); }

std::shared_ptr<const std::vector<Entry>> BrowserModel::visibleSnapshot() const {
  if (!m_visible)
    m_visible = std::make_shared<const std::vector<Entry>>(sorted(shownEntries(), m_sortKey, m_ascending));
  return m_visible;
}

std::vector<Entry> BrowserModel::visibleEntries() const { return visible(); }

std::vector<Entry> BrowserModel::selectedEntries() const {
  std::vector<Entry> selected;
  if (m_selection.isEmpty())
    return selected;
  for (const Entry &entry : visible())
    if (m_selection.contains(entry.id()))
      selected.push_back(entry);
  return selected;
}

bool BrowserModel::isWholePhoneSearch() const { return m_searchWholePhone && !trimSpaces(m_query).isEmpty(); }

QString BrowserModel::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  return phone ? phone->name() : QStringLiteral("the phone");
}

QString BrowserModel::storageName(std::uint32_t storage) const {
  if (const std::shared_ptr<ConnectedPhone> &phone = m_center.phone())
    for (const Storage &candidate : phone->storages)
      if (candidate.id == storage)
        return candidate.name();
  return QStringLiteral("Storage");
}

} // namespace vantorell
