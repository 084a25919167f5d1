// The column view's listings: the folder shown and its ancestors.

#include "model/browser/ColumnListings.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderChange.h"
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
  // The last column is the window's items, not held here.
  bool ownIsItems = false;
};

} // namespace

ColumnListings::ColumnListings(const WindowPlace &window, FolderListing &listing)
    : m_window(window), m_listing(listing) {
  // A new load replaces the window's items rather than changing them: the
  // column of the folder left keeps them, until the columns are read again.
  connect(&listing, &FolderListing::loadStarted, this, [this] {
    if (!m_ownIsItems || m_columns.empty())
      return;
    m_ownIsItems = false;
    releaseOffMainThread(std::exchange(m_columns.back().entries, m_listing.items().items()));
    if (m_columns.size() <= m_editable.size())
      m_editable[m_columns.size() - 1].reset();
  });
}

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

bool ColumnListings::takeDelta(const ObjectDelta &delta) {
  const std::optional<Location> &at = m_window.location();
  if (m_columns.empty() || m_window.viewMode() != ViewMode::columns || !at || at->isShortcut())
    return true;
  const bool showHidden = Prefs::showHidden();
  const size_t last = m_columns.size() - 1;
  // The earlier columns each take the change as one row, told on its own;
  // the folder shown is the window's own items, which took it already.
  for (size_t k = 0; k < m_columns.size(); ++k)
    if ((k != last || m_columns[k].path != at->path()) && !editColumn(k, delta, at->storage(), showHidden))
      return false;
  return true;
}

bool ColumnListings::editColumn(size_t k, const ObjectDelta &delta, std::uint32_t storage, bool showHidden) {
  Column &column = m_columns[k];
  const std::vector<Entry> &rows = *column.entries;
  const FolderChange::Edit change = FolderChange::inFolder(rows, delta, storage, column.path, showHidden);
  if (change.unknown)
    return false;
  // Something deeper in a folder the column doesn't hold tells of a folder
  // made with it.
  const std::optional<Entry> &now = delta.now;
  if (now && now->storageId == storage && !now->path.isEmpty() && !FolderChange::liesIn(now->path, column.path)) {
    const QString prefix = column.path.endsWith(QLatin1Char('/')) ? column.path : column.path + QLatin1Char('/');
    if (composed(now->path).startsWith(composed(prefix))) {
      const QString first = now->path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
      if ((showHidden || !first.startsWith(QLatin1Char('.'))) &&
          std::none_of(rows.begin(), rows.end(),
                       [&](const Entry &entry) { return entry.isFolder && composed(entry.name) == composed(first); }))
        return false;
    }
  }
  if (!change.edit)
    return true; // of another folder, or already as it is
  Edit edit;
  edit.before = &rows;
  switch (change.edit->kind) {
  case ListingEdit::Kind::added: edit.kind = Edit::Kind::inserted; break;
  case ListingEdit::Kind::removed: edit.kind = Edit::Kind::removed; break;
  case ListingEdit::Kind::replaced: edit.kind = Edit::Kind::replaced; break;
  }
  edit.id = change.edit->id;
  if (change.edit->now)
    edit.now = *change.edit->now;
  // The column's list is changed in place while no one else holds it (a
  // view's rows or a worker that sorts it); else a changed copy replaces it.
  if (m_editable.size() < m_columns.size())
    m_editable.resize(m_columns.size());
  std::shared_ptr<std::vector<Entry>> &list = m_editable[k];
  if (!list || list.get() != column.entries.get() || list.use_count() > 2) {
    list = std::make_shared<std::vector<Entry>>(rows);
    releaseOffMainThread(std::exchange(column.entries, list));
  }
  FolderChange::apply(*list, change);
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
        // The window's own items, which the column view shows through the
        // window's rows: held here, they would be copied at each change.
        columns.columns.push_back(Column{path, std::make_shared<const std::vector<Entry>>()});
        columns.editable.emplace_back();
        columns.ownIsItems = true;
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
  m_ownIsItems = columns.ownIsItems;
  setColumns(std::move(columns.columns), std::move(columns.editable));
}

} // namespace vantorell
