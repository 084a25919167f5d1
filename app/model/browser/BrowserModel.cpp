// The window's stored state and navigation.

#include "model/browser/BrowserModel.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"

#include "model/Dialogs.h"
#include "model/Prefs.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"

#include "task/Task.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace vantorell {

namespace {

// The new-photo marks of a load of Photos & Videos.
QCoro::Task<void> marksAfterLoad(QPointer<NewPhotoMarks> marks, FolderListing::LoadDone done) {
  if (!marks || !done.at.is(Shortcut::photos))
    co_return;
  QCoro::Task<void> reading = marks->loadFor(done.phone, done.token, done.at);
  co_await reading;
}

// The columns of a load while the window shows columns: the folder shown was
// just read, and its column is that listing.
QCoro::Task<void> columnsAfterLoad(QPointer<ColumnListings> columns, bool shown, FolderListing::LoadDone done) {
  if (!columns || !shown)
    co_return;
  QCoro::Task<void> reading = columns->loadFor(done.phone, done.token, done.at, done.forget, done.listing);
  co_await reading;
}

} // namespace

BrowserModel::BrowserModel(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_viewMode(Prefs::viewMode()), m_tileSize(Prefs::tileSize()),
      m_place(*this, center, m_location, m_viewMode, m_ioProbe), m_rows(std::make_unique<EntryList>()),
      m_listing(std::make_unique<FolderListing>(m_place, *m_rows)),
      m_newPhotos(std::make_unique<NewPhotoMarks>(m_place, *m_listing)),
      m_columns(std::make_unique<ColumnListings>(m_place, *m_listing)),
      m_arrangement(std::make_unique<EntryArrangement>([this] { return m_rows->groups(); })),
      m_search(std::make_unique<PhoneSearch>(m_place, *m_arrangement, *m_rows)),
      m_sheets(std::make_unique<WindowSheets>(m_place)),
      m_entrySelection(
          std::make_unique<EntrySelection>(*m_rows, [this](const QSet<std::uint64_t> &ids) { return held(ids); })),
      m_edits(std::make_unique<EntryEdits>(m_place, *m_listing, *m_rows, *m_entrySelection, *m_search, *m_sheets,
                                           [this] { return locationTitle(); })) {
  // The search follows the query after the change that triggers it.
  connect(m_arrangement.get(), &EntryArrangement::queryTextChanged, m_search.get(), &PhoneSearch::queryChanged,
          Qt::QueuedConnection);
  connect(&center, &PhoneCenter::objectDelta, m_search.get(), &PhoneSearch::followPhone, Qt::QueuedConnection);
  connect(&center, &PhoneCenter::editedHere, m_search.get(), &PhoneSearch::followEdit, Qt::QueuedConnection);
  wireRows();
  wireParts();
}

void BrowserModel::wireParts() {
  FolderListing *listing = m_listing.get();
  EntrySelection *selection = m_entrySelection.get();
  PhoneSearch *search = m_search.get();
  // The window's location follows what the listing found of it.
  connect(listing, &FolderListing::locationGone, this, [this](const Location &instead) {
    setLocation(instead);
    m_listing->reload();
  });
  connect(listing, &FolderListing::locationLeftPhone, this, [this] {
    if (const std::shared_ptr<ConnectedPhone> phone = m_center.phone())
      startOver(*phone);
  });
  // Up a level, the folder left is selected once listed, unless something
  // was selected first.
  connect(listing, &FolderListing::listedToSelect, selection, [this](std::uint64_t id) {
    if (!m_entrySelection->ids().isEmpty())
      return;
    m_entrySelection->setIds({id});
    m_rows->reveal(id);
  });
  connect(listing, &FolderListing::listingTaken, selection, &EntrySelection::followListing);
  // What follows what the phone holds reads it again after a refresh.
  connect(listing, &FolderListing::loadStarted, search, &PhoneSearch::askAgainIfNothingFound);
  connect(listing, &FolderListing::refreshed, this, [this] {
    const std::shared_ptr<ConnectedPhone> listed = m_listing->listedPhone();
    if (listed && m_center.phone() == listed)
      m_center.countNew();
    if (m_search->isWholePhoneSearch())
      m_search->queryChanged();
  });
  // The reads that go with each load, in this order, and the changes the
  // listing takes in, which the columns take too.
  listing->followLoads([marks = QPointer<NewPhotoMarks>(m_newPhotos.get())](FolderListing::LoadDone done) {
    return marksAfterLoad(marks, std::move(done));
  });
  listing->followLoads([this, columns = QPointer<ColumnListings>(m_columns.get())](FolderListing::LoadDone done) {
    return columnsAfterLoad(columns, m_viewMode == ViewMode::columns, std::move(done));
  });
  listing->followDeltas([columns = QPointer<ColumnListings>(m_columns.get())](const ObjectDelta &delta) {
    return !columns || columns->takeDelta(delta);
  });
  // The search's failure shows in the read-error bar; a new scope starts
  // with nothing selected.
  connect(search, &PhoneSearch::searchFailed, listing, [listing](const QString &text) { listing->setReadError(text); });
  connect(search, &PhoneSearch::scopeChosen, selection, [selection] { selection->setIds({}); });
}

QSet<std::uint64_t> BrowserModel::held(const QSet<std::uint64_t> &ids) const {
  QSet<std::uint64_t> found;
  const auto look = [&ids, &found](const std::vector<Entry> &entries) {
    for (const Entry &entry : entries)
      if (ids.contains(entry.id()))
        found.insert(entry.id());
  };
  // Either may come back as the rows (the scope turned, the query cleared):
  // an item that one of them still holds stays selected.
  look(*m_rows->items());
  look(*m_rows->results());
  return found;
}

void BrowserModel::wireRows() {
  // The rows hear every input of their order first, before any view: a view
  // that asks for them while it reacts to the same change finds them stale
  // and has them arranged.
  EntryList *rows = m_rows.get();
  FolderListing *listing = m_listing.get();
  connect(listing, &FolderListing::listedToReveal, rows, &EntryList::reveal);
  NewPhotoMarks *marks = m_newPhotos.get();
  connect(marks, &NewPhotoMarks::newKeysChanged, rows, [rows, marks] { rows->setNewKeys(marks->newKeys()); });
  PhoneSearch *search = m_search.get();
  connect(search, &PhoneSearch::searchWholePhoneChanged, rows,
          [rows, search] { rows->setWholePhone(search->searchWholePhone()); });
  EntryArrangement *arrangement = m_arrangement.get();
  connect(arrangement, &EntryArrangement::queryTextChanged, rows,
          [rows, arrangement] { rows->setQuery(arrangement->query()); });
  connect(arrangement, &EntryArrangement::photoFilterChanged, rows,
          [rows, arrangement] { rows->setPhotoFilter(arrangement->photoFilter()); });
  // The column view's earlier columns keep the window's sort too.
  ColumnListings *columns = m_columns.get();
  const auto sortChanged = [rows, columns, arrangement] {
    rows->setSort(arrangement->sortKey(), arrangement->ascending());
    columns->setSort(arrangement->sortKey(), arrangement->ascending());
  };
  connect(arrangement, &EntryArrangement::sortKeyChanged, rows, sortChanged);
  connect(arrangement, &EntryArrangement::ascendingChanged, rows, sortChanged);
  connect(arrangement, &EntryArrangement::collapsedGroupsChanged, rows,
          [rows, arrangement] { rows->setCollapsedGroups(arrangement->collapsedGroups()); });
  connect(this, &BrowserModel::locationChanged, rows,
          [this] { m_rows->setPhotos(m_location && m_location->is(Shortcut::photos)); });
  connect(rows, &EntryList::revealed, m_entrySelection.get(), &EntrySelection::revealEntry);
  // The selection follows the rows' changes before any view hears of them.
  EntrySelection *selection = m_entrySelection.get();
  connect(rows, &EntryList::changed, selection, &EntrySelection::followRows);
  // The selection shows an item in its folder once the folder's load ends.
  connect(listing, &FolderListing::loadingChanged, selection,
          [selection, listing] { selection->setListingLoading(listing->loading()); });
}

BrowserModel::BrowserModel(QObject *parent) : BrowserModel(PhoneCenter::shared(), parent) {}

// The listing's load, gone with it, cancels whatever still runs: it sees its
// token cancelled and the model gone.
BrowserModel::~BrowserModel() = default;

// ---- Setters ----------------------------------------------------------------

void BrowserModel::setLocation(const std::optional<Location> &location) {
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

// ---- Navigation -------------------------------------------------------------

void BrowserModel::go(const Location &location, bool remember) {
  assertMainThread();
  if (m_search->searchWholePhone())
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
  m_listing->setFirstLoad(true);
  if (location.is(Shortcut::photos)) {
    m_arrangement->setSortKey(SortKey::modified);
    m_arrangement->setAscending(false);
  } else {
    m_arrangement->endNewestFirst();
  }
  m_listing->reload();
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
  m_listing->reload();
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
  m_listing->reload();
}

void BrowserModel::showInFolder(const Entry &entry) {
  assertMainThread();
  m_search->setSearchWholePhone(false);
  m_arrangement->setQuery(QString());
  go(Location::folder(entry.storageId, Location::parentPath(entry.path)), true);
  m_entrySelection->selectWhenLoaded(entry.id());
}

void BrowserModel::newFolderHere() {
  assertMainThread();
  if (!m_location)
    return;
  if (m_location->isFolder() && !m_search->isWholePhoneSearch()) {
    m_edits->newFolder();
    return;
  }
  const QString here = QStringLiteral("\u201C") + locationTitle() + QStringLiteral("\u201D");
  Alert alert;
  alert.style = Alert::Style::informational;
  if (m_location->isFolder()) {
    alert.message = QStringLiteral("Can't make a new folder in the results of a search");
    alert.informativeText = QStringLiteral("Clear the search to make it in ") + here + QLatin1Char('.');
  } else {
    // The folders the shortcut's files come from.
    std::set<std::pair<std::uint32_t, QString>> folders;
    for (const Entry &entry : *m_rows->items())
      folders.emplace(entry.storageId, Location::parentPath(entry.path));
    if (folders.size() == 1 && m_center.phone()) {
      go(Location::folder(folders.begin()->first, folders.begin()->second), true);
      m_edits->newFolder();
      return;
    }
    alert.message = QStringLiteral("Can't make a new folder in ") + here;
    alert.informativeText = (folders.empty() ? QStringLiteral("It shows files from no folder yet.")
                                             : QStringLiteral("It gathers files from several folders.")) +
                            QStringLiteral(" Open the folder where the new folder belongs, then choose New Folder.");
  }
  const QPointer<QWidget> window = QApplication::activeWindow();
  startDetached(
      [](Alert alert, QPointer<QWidget> window) -> QCoro::Task<void> {
        QCoro::Task<AlertAnswer> asked = Dialogs::shared().alert(std::move(alert), window.data());
        co_await asked;
      }(std::move(alert), window),
      "say why no folder is made");
}

void BrowserModel::goUp() {
  if (!m_location || m_location->isShortcut() || m_location->isRoot())
    return;
  const QString &path = m_location->path();
  QString parent = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
  if (parent.isEmpty())
    parent = QStringLiteral("/");
  const QString left = path;
  go(Location::folder(m_location->storage(), parent), true);
  // The keys come back to the folder they left, not to the first row.
  m_listing->selectWhenListed(left);
}

void BrowserModel::startOver(const ConnectedPhone &phone) {
  m_back.clear();
  m_forward.clear();
  setLocation(std::nullopt);
  if (!phone.storages.empty())
    go(Location::folder(phone.storages.front().id, QStringLiteral("/")), false);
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
