// The column view's columns: the folder shown and its ancestors, each a view
// of an owner of its items.

#include "model/browser/ColumnListings.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderChange.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/ListingLoad.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/ViewMode.h"
#include "model/phone/ConnectedPhone.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>

namespace vantorell {

ColumnListings::ColumnListings(const WindowPlace &window, FolderListing &listing)
    : m_window(window), m_listing(listing) {
  // A load that takes the window elsewhere replaces the window's items rather
  // than changing them: the column of the folder left gets an owner of its
  // own with the items as they are, until the columns are read again. The
  // same folder read again stays the window's items, which take the new
  // listing themselves; at a shortcut the column view shows the list, and
  // the columns go with the load. Outside the column view no column is
  // kept: the columns are read again when it shows.
  connect(&listing, &FolderListing::loadStarted, this, [this] {
    if (m_columns.empty())
      return;
    if (m_window.viewMode() != ViewMode::columns) {
      setColumns({}, 0);
      return;
    }
    const std::optional<Location> &at = m_window.location();
    if (m_columns.back().owner != &m_listing.items() || !at || !at->isFolder() ||
        (at->storage() == m_storage && at->path() == m_columns.back().path))
      return;
    std::unique_ptr<EntryList> owner = makeOwner();
    owner->setListing(m_listing.items().items(), 1);
    owner->arrangeNow();
    m_columns.back().owner = owner.get();
    m_owned.push_back(Owned{m_columns.back().path, std::move(owner)});
    Q_EMIT columnsChanged();
  });
}

ColumnListings::~ColumnListings() = default;

std::unique_ptr<EntryList> ColumnListings::makeOwner() const {
  auto owner = std::make_unique<EntryList>();
  owner->setSort(m_sortKey, m_ascending);
  return owner;
}

void ColumnListings::setSort(SortKey key, bool ascending) {
  m_sortKey = key;
  m_ascending = ascending;
  for (Owned &owned : m_owned)
    owned.owner->setSort(key, ascending);
}

void ColumnListings::setColumns(std::vector<Listed> listed, std::uint32_t storage) {
  assertMainThread();
  std::vector<Owned> owned;
  std::vector<Column> columns;
  for (Listed &column : listed) {
    if (!column.listing) {
      columns.push_back(Column{column.path, &m_listing.items()});
      continue;
    }
    // A folder listed before keeps its owner, which tells only how the new
    // listing differs from its items.
    const auto held = std::find_if(m_owned.begin(), m_owned.end(), [&](const Owned &before) {
      return storage == m_storage && before.owner && before.path == column.path;
    });
    std::unique_ptr<EntryList> owner = held != m_owned.end() ? std::move(held->owner) : makeOwner();
    owner->takeItems(std::move(column.listing));
    // A short folder's rows are in when the columns are told; a big one's
    // land from the worker.
    owner->arrangeNow();
    columns.push_back(Column{column.path, owner.get()});
    owned.push_back(Owned{column.path, std::move(owner)});
  }
  m_storage = storage;
  std::swap(m_owned, owned);
  m_columns = std::move(columns);
  Q_EMIT columnsChanged();
  // The owners let go (in `owned`) go once the views have left them.
}

std::vector<QString> ColumnListings::columnPaths(const QString &path) {
  std::vector<QString> chain{QStringLiteral("/")};
  QString prefix;
  for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    prefix += QLatin1Char('/') + part;
    chain.push_back(prefix);
  }
  if (chain.size() > 3)
    chain.erase(chain.begin(), chain.end() - 3);
  return chain;
}

bool ColumnListings::takeDelta(const ObjectDelta &delta) {
  const std::optional<Location> &at = m_window.location();
  if (m_columns.empty() || m_window.viewMode() != ViewMode::columns || !at || at->isShortcut())
    return true;
  const bool showHidden = Prefs::showHidden();
  const size_t last = m_columns.size() - 1;
  // Each earlier column's owner takes the change and tells it as its rows;
  // the folder shown is the window's own items, which took it already.
  for (size_t k = 0; k < m_columns.size(); ++k)
    if (m_columns[k].owner != &m_listing.items() && (k != last || m_columns[k].path != at->path()) &&
        !takeInto(k, delta, at->storage(), showHidden))
      return false;
  return true;
}

bool ColumnListings::takeInto(size_t k, const ObjectDelta &delta, std::uint32_t storage, bool showHidden) {
  const Column &column = m_columns[k];
  // Something deeper in a folder the column doesn't hold tells of a folder
  // made with it.
  if (FolderChange::inUnheldFolder(*column.owner->items(), delta, storage, column.path, showHidden))
    return false;
  return column.owner->takeChange(delta, Location::folder(storage, column.path), showHidden) == EntryList::Taken::taken;
}

QCoro::Task<void> ColumnListings::loadColumns(std::shared_ptr<ConnectedPhone> phone) {
  FolderListing &listing = m_listing;
  const CancelToken token = listing.loadToken();
  // The folder shown, when the last load read it whole and the window still
  // lists just that, is not read again.
  QCoro::Task<void> columns = loadFor(phone, token, m_window.location(), false, listing.wholeListing());
  co_await columns;
}

QCoro::Task<void> ColumnListings::loadFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token,
                                          std::optional<Location> at, bool forget,
                                          std::shared_ptr<const std::vector<Entry>> shown) {
  if (!at || at->isShortcut() || !phone) {
    setColumns({}, 0);
    co_return;
  }
  const QPointer<ColumnListings> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::uint32_t storage = at->storage();
  const std::vector<QString> paths = columnPaths(at->path());
  const bool showHidden = Prefs::showHidden();
  const CallProbe probe = m_window.ioProbe();
  // Each folder's listing is read on the pool thread; the last column, the
  // location's own folder, is the window's items when it was read whole.
  auto read = [device, storage, paths, showHidden, probe, forget, own = shown != nullptr] {
    announceCall(probe, "columns");
    std::vector<Listed> columns;
    for (size_t k = 0; k < paths.size(); ++k) {
      const QString &path = paths[k];
      const bool last = k + 1 == paths.size();
      if (last && own) {
        // The window's own items, which the column view shows as the
        // window's rows: held here, they would be copied at each change.
        columns.push_back(Listed{path, nullptr});
        continue;
      }
      // A refresh reads the ancestors from the phone again; the folder shown
      // was read by the load itself.
      if (forget && !last) {
        announceCall(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      }
      announceCall(probe, "list " + path.toStdString());
      columns.push_back(Listed{path, std::make_shared<std::vector<Entry>>(
                                         ListingLoad::withoutHidden(device->list(storage, path), showHidden))});
    }
    return columns;
  };
  std::vector<Listed> columns;
  bool failed = false;
  try {
    QCoro::Task<std::vector<Listed>> call = PhoneIO::run(read);
    columns = co_await call;
  } catch (...) {
    failed = true; // one failed listing empties every column
  }
  if (!self || !m_listing.loadStillCurrent(token, *at)) {
    // Listings read for nothing are freed off the main thread too.
    for (Listed &unused : columns)
      releaseOffMainThread(std::move(unused.listing));
    co_return;
  }
  if (failed)
    columns.clear();
  setColumns(std::move(columns), storage);
}

} // namespace vantorell
