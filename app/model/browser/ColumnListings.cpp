// The column view's listings: the folder shown and its ancestors.

#include "model/browser/ColumnListings.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/ListingLoad.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/UnicodeText.h"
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

namespace {

// The columns read for a load, with the lists read here (null for the
// folder shown, taken from the load).
struct ReadColumns {
  std::vector<ColumnListings::Column> columns;
  std::vector<std::shared_ptr<std::vector<Entry>>> editable;
};

} // namespace

ColumnListings::ColumnListings(const WindowPlace &window, FolderListing &listing)
    : m_window(window), m_listing(listing) {}

ColumnListings::~ColumnListings() = default;

void ColumnListings::setColumns(std::vector<Column> columns,
                                std::vector<std::shared_ptr<std::vector<Entry>>> editable) {
  assertMainThread();
  // Told of every set. The listings replaced are freed off the main thread.
  std::swap(m_columns, columns);
  editable.resize(m_columns.size());
  m_editable = std::move(editable);
  for (Column &replaced : columns)
    releaseOffMainThread(std::move(replaced.entries));
  Q_EMIT columnsChanged();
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

bool ColumnListings::takeDelta(const ObjectDelta &delta, std::shared_ptr<const std::vector<Entry>> shown) {
  const std::optional<Location> &at = m_window.location();
  if (m_columns.empty() || m_window.viewMode() != ViewMode::columns || !at || at->isShortcut())
    return true;
  const bool showHidden = Prefs::showHidden();
  const size_t last = m_columns.size() - 1;
  // The earlier columns each take the change as one row, told on its own.
  for (size_t k = 0; k < m_columns.size(); ++k)
    if ((k != last || m_columns[k].path != at->path()) && !editColumn(k, delta, at->storage(), showHidden))
      return false;
  // The folder shown is the window's own listing.
  if (m_columns[last].path == at->path() && shown && shown != m_columns[last].entries) {
    releaseOffMainThread(std::exchange(m_columns[last].entries, std::move(shown)));
    if (last < m_editable.size())
      m_editable[last].reset();
    Q_EMIT columnsChanged();
  }
  return true;
}

bool ColumnListings::editColumn(size_t k, const ObjectDelta &delta, std::uint32_t storage, bool showHidden) {
  Column &column = m_columns[k];
  const std::vector<Entry> &rows = *column.entries;
  std::optional<Entry> now = delta.now;
  bool here = false;
  if (now && now->storageId == storage) {
    if (!now->path.isEmpty()) {
      const qsizetype slash = now->path.lastIndexOf(QLatin1Char('/'));
      here = composed(slash <= 0 ? QStringLiteral("/") : now->path.left(slash)) == composed(column.path);
    } else if (!rows.empty()) {
      // Without its path, its folder's handle tells.
      here = now->parent == rows.front().parent;
      if (here)
        now->path = (column.path.endsWith(QLatin1Char('/')) ? column.path : column.path + QLatin1Char('/')) + now->name;
    } else {
      return false;
    }
  }
  // Something deeper in a folder the column doesn't hold tells of a folder
  // made with it.
  if (now && !here && now->storageId == storage && !now->path.isEmpty()) {
    const QString prefix = column.path.endsWith(QLatin1Char('/')) ? column.path : column.path + QLatin1Char('/');
    const QString under = composed(now->path);
    if (under.startsWith(composed(prefix))) {
      const QString first = now->path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
      if ((showHidden || !first.startsWith(QLatin1Char('.'))) &&
          std::none_of(rows.begin(), rows.end(),
                       [&](const Entry &entry) { return entry.isFolder && composed(entry.name) == composed(first); }))
        return false;
    }
  }
  const bool listed = here && (showHidden || !now->name.startsWith(QLatin1Char('.')));
  const auto held =
      std::find_if(rows.begin(), rows.end(), [&](const Entry &entry) { return entry.handle == delta.handle; });
  if ((held == rows.end() && !listed) || (held != rows.end() && listed && *held == *now))
    return true; // of another folder, or already as it is
  const auto at = static_cast<size_t>(held - rows.begin());
  Edit edit;
  edit.before = &rows;
  if (held == rows.end())
    edit.kind = Edit::Kind::inserted;
  else
    edit.kind = listed ? Edit::Kind::replaced : Edit::Kind::removed;
  if (held != rows.end())
    edit.id = held->id();
  if (listed)
    edit.now = *now;
  // The column's list is changed in place while no one else holds it (a
  // view's rows or a worker that sorts it); else a changed copy replaces it.
  if (m_editable.size() < m_columns.size())
    m_editable.resize(m_columns.size());
  std::shared_ptr<std::vector<Entry>> &list = m_editable[k];
  if (!list || list.get() != column.entries.get() || list.use_count() > 2) {
    list = std::make_shared<std::vector<Entry>>(rows);
    releaseOffMainThread(std::exchange(column.entries, list));
  }
  switch (edit.kind) {
  case Edit::Kind::inserted: list->push_back(edit.now); break;
  case Edit::Kind::removed: list->erase(list->begin() + static_cast<std::ptrdiff_t>(at)); break;
  case Edit::Kind::replaced: (*list)[at] = edit.now; break;
  }
  edit.listing = column.entries;
  Q_EMIT columnEdited(static_cast<int>(k), edit);
  return true;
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
    setColumns({});
    co_return;
  }
  const QPointer<ColumnListings> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::uint32_t storage = at->storage();
  const std::vector<QString> paths = columnPaths(at->path());
  const bool showHidden = Prefs::showHidden();
  const CallProbe probe = m_window.ioProbe();
  // Each folder's listing is made into a shared list on the pool thread; the
  // last column, the location's own folder, is `shown` when it was read.
  auto read = [device, storage, paths, showHidden, probe, forget, shown] {
    announceCall(probe, "columns");
    ReadColumns columns;
    for (size_t k = 0; k < paths.size(); ++k) {
      const QString &path = paths[k];
      const bool own = k + 1 == paths.size();
      if (own && shown) {
        columns.columns.push_back(Column{path, shown});
        columns.editable.emplace_back();
        continue;
      }
      // A refresh reads the ancestors from the phone again; the folder shown
      // was read by the load itself.
      if (forget && !own) {
        announceCall(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      }
      announceCall(probe, "list " + path.toStdString());
      auto listed =
          std::make_shared<std::vector<Entry>>(ListingLoad::withoutHidden(device->list(storage, path), showHidden));
      columns.columns.push_back(Column{path, listed});
      columns.editable.push_back(std::move(listed));
    }
    return columns;
  };
  ReadColumns columns;
  bool failed = false;
  try {
    QCoro::Task<ReadColumns> call = PhoneIO::run(read);
    columns = co_await call;
  } catch (...) {
    failed = true; // one failed listing empties every column
  }
  if (!self || !m_listing.loadStillCurrent(token, *at)) {
    // Listings read for nothing are freed off the main thread too.
    columns.editable.clear();
    for (Column &unused : columns.columns)
      releaseOffMainThread(std::move(unused.entries));
    co_return;
  }
  if (failed)
    columns = {};
  setColumns(std::move(columns.columns), std::move(columns.editable));
}

} // namespace vantorell
