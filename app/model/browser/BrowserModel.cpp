// The window's stored state and navigation.

#include "model/browser/BrowserModel.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryArrangement.h"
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

#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <utility>

namespace vantorell {

BrowserModel::BrowserModel(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_viewMode(Prefs::viewMode()), m_tileSize(Prefs::tileSize()),
      m_arrangement(std::make_unique<EntryArrangement>(*this)), m_search(std::make_unique<PhoneSearch>(*this)),
      m_sheets(std::make_unique<WindowSheets>(*this)), m_edits(std::make_unique<EntryEdits>(*this)),
      m_entrySelection(std::make_unique<EntrySelection>(*this)) {
  if (const auto &phone = m_center.phone())
    m_phoneId = phone->id;
  // Each reaction runs after the change that triggers it.
  connect(&m_center, &PhoneCenter::stateChanged, this, &BrowserModel::phoneChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::phoneChanged, this, &BrowserModel::phoneIdentityChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::revisionChanged, this, &BrowserModel::revisionChanged, Qt::QueuedConnection);
  connect(&m_center, &PhoneCenter::editedHere, this, &BrowserModel::editedElsewhere, Qt::QueuedConnection);
  connect(m_arrangement.get(), &EntryArrangement::queryTextChanged, m_search.get(), &PhoneSearch::queryChanged,
          Qt::QueuedConnection);
}

BrowserModel::BrowserModel(QObject *parent) : BrowserModel(PhoneCenter::shared(), parent) {}

BrowserModel::~BrowserModel() {
  // Whatever still runs sees its token cancelled and the model gone.
  if (m_loadTask)
    m_loadTask->cancel();
}

// ---- Setters ----------------------------------------------------------------

void BrowserModel::setLocation(const std::optional<Location> &location) {
  if (m_location != location)
    m_arrangement->forgetVisible();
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
    m_arrangement->forgetVisible();
    Q_EMIT entriesChanged();
  }
  if (m_revealAfterLoad) {
    const std::uint64_t id = *m_revealAfterLoad;
    if (std::any_of(m_entries->begin(), m_entries->end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealAfterLoad.reset();
      m_arrangement->revealListed(id);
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
    m_arrangement->forgetVisible();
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
  m_arrangement->setQuery(QString());
  m_arrangement->setPhotoFilter(EntryArrangement::PhotoFilter::all);
  setFirstLoad(true);
  if (location.is(Shortcut::photos)) {
    m_arrangement->setSortKey(SortKey::modified);
    m_arrangement->setAscending(false);
  } else {
    m_arrangement->endNewestFirst();
  }
  reload();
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
    m_arrangement->endNewestFirst();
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
    m_arrangement->endNewestFirst();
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
