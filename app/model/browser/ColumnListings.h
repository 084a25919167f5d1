#pragma once
// The columns of the column view: the folder a browser window shows and up
// to two of its ancestors. Each column is a view of an owner of its items
// (EntryList), as the list view is a view of the window's: the folder shown
// is the window's own items while the window shows it; each earlier column
// has an owner of its own, which this part makes, hands the listing it reads
// (takeItems()), keeps in the window's sort (setSort()) and hands each change
// of one object (takeChange(), which reads it against the column's items
// once with FolderChange and applies it in place). The owners arrange their
// rows and tell each change as row ranges; the column view follows them.
//
// The listings are read with each load while the window shows columns, and
// when it turns to them. A column whose folder a new read lists again keeps
// its owner, which tells only how the new listing differs. When a load
// takes the window elsewhere, the column of the folder left gets an owner of
// its own with the window's items as they were, until the columns are read
// again. A QObject on the main thread, a part of the window's model
// (BrowserModel), made with the window's place and its listing (whose loads
// its reads end with); the columns tell of every set.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/Location.h"
#include "model/browser/WindowPlace.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class EntryList;
class FolderListing;

namespace testing {
struct BrowserModelAccess;
}

class ColumnListings : public QObject {
  Q_OBJECT
public:
  // One column: a folder and the owner of its items and rows (never null):
  // the window's own (FolderListing::items()) for the folder shown, else
  // one of this part's.
  struct Column {
    QString path;
    EntryList *owner = nullptr;
  };

  ColumnListings(const WindowPlace &window, FolderListing &listing);
  ~ColumnListings() override;

  const std::vector<Column> &columns() const { return m_columns; }
  // The window's sort, which every column's owner keeps.
  void setSort(SortKey key, bool ascending);
  // Reads the columns from `phone`.
  QCoro::Task<void> loadColumns(std::shared_ptr<ConnectedPhone> phone);
  // Reads the columns for the load of `token` at `at` (the listing's loads
  // call it). With `forget`, every column's folder but the one the load
  // itself read is read from the phone again. `shown`, when given, is the
  // whole listing of `at` itself, already read: its column is the window's
  // own items instead of a read of the folder again.
  QCoro::Task<void> loadFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, std::optional<Location> at,
                            bool forget = false, std::shared_ptr<const std::vector<Entry>> shown = nullptr);
  // Hands one object's change to the owners of the earlier columns (the
  // folder shown is the window's own items, which take it themselves).
  // False when a column can't tell whether the object lies in it.
  bool takeDelta(const ObjectDelta &delta);
  // The folders the column view shows for `path`: the folder and up to two
  // ancestors, outermost first.
  static std::vector<QString> columnPaths(const QString &path);

Q_SIGNALS:
  // The columns were set anew (or the folder shown changed): a column may
  // have another owner.
  void columnsChanged();

private:
  friend struct testing::BrowserModelAccess;

  // A folder's listing as read for its column; null for the folder shown,
  // whose column is the window's own items.
  struct Listed {
    QString path;
    std::shared_ptr<std::vector<Entry>> listing;
  };
  // One column's owner of its own: the folder's items and rows.
  struct Owned {
    QString path;
    std::unique_ptr<EntryList> owner;
  };

  // Makes the columns of `listed` on `storage`: a folder listed before keeps
  // its owner. The owners let go go off the main thread.
  void setColumns(std::vector<Listed> listed, std::uint32_t storage);
  // An owner in the window's sort, with `listing` as its items.
  std::unique_ptr<EntryList> makeOwner() const;
  // Takes `delta` into the earlier column `k`: false when the column can't
  // tell whether the object lies in it.
  bool takeInto(size_t k, const ObjectDelta &delta, std::uint32_t storage, bool showHidden);

  const WindowPlace m_window;
  FolderListing &m_listing;
  std::vector<Column> m_columns;
  // The owners of the columns that have their own, by folder.
  std::vector<Owned> m_owned;
  std::uint32_t m_storage = 0;
  SortKey m_sortKey = SortKey::name;
  bool m_ascending = true;
};

} // namespace vantorell
