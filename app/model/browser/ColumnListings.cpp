// The column view's listings: the folder shown and its ancestors.

#include "model/browser/ColumnListings.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/ListingLoad.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/ViewMode.h"
#include "model/phone/ConnectedPhone.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QPointer>
#include <QStringList>

#include <string>
#include <utility>

namespace vantorell {

ColumnListings::ColumnListings(const WindowPlace &window, FolderListing &listing)
    : m_window(window), m_listing(listing) {}

ColumnListings::~ColumnListings() = default;

void ColumnListings::setColumns(std::vector<Column> columns) {
  assertMainThread();
  // Told of every set. The listings replaced are freed off the main thread.
  std::swap(m_columns, columns);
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
  std::vector<Column> columns = m_columns;
  const bool showHidden = Prefs::showHidden();
  bool changed = false;
  for (size_t k = 0; k < columns.size(); ++k) {
    Column &column = columns[k];
    if (k + 1 == columns.size() && column.path == at->path()) {
      // The folder shown: the window's own listing.
      if (shown && shown != column.entries) {
        column.entries = shown;
        changed = true;
      }
      continue;
    }
    bool unknown = false;
    std::optional<std::vector<Entry>> rows =
        FolderListing::withDelta(*column.entries, delta, at->storage(), column.path, showHidden, &unknown);
    if (unknown)
      return false;
    if (rows) {
      column.entries = std::make_shared<const std::vector<Entry>>(std::move(*rows));
      changed = true;
    }
  }
  if (changed)
    setColumns(std::move(columns));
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
    std::vector<Column> columns;
    for (size_t k = 0; k < paths.size(); ++k) {
      const QString &path = paths[k];
      const bool own = k + 1 == paths.size();
      if (own && shown) {
        columns.push_back(Column{path, shown});
        continue;
      }
      // A refresh reads the ancestors from the phone again; the folder shown
      // was read by the load itself.
      if (forget && !own) {
        announceCall(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      }
      announceCall(probe, "list " + path.toStdString());
      columns.push_back(Column{path, std::make_shared<const std::vector<Entry>>(
                                         ListingLoad::withoutHidden(device->list(storage, path), showHidden))});
    }
    return columns;
  };
  std::vector<Column> columns;
  bool failed = false;
  try {
    QCoro::Task<std::vector<Column>> call = PhoneIO::run(read);
    columns = co_await call;
  } catch (...) {
    failed = true; // one failed listing empties every column
  }
  if (!self || !m_listing.loadStillCurrent(token, *at)) {
    // Listings read for nothing are freed off the main thread too.
    for (Column &unused : columns)
      releaseOffMainThread(std::move(unused.entries));
    co_return;
  }
  if (failed)
    columns.clear();
  setColumns(std::move(columns));
}

} // namespace vantorell
