#pragma once
// The listings of the column view: the folder a browser window shows and up
// to two of its ancestors, each a column. Read with each load while the
// window shows columns, and when it turns to them. A QObject on the main
// thread, a part of the window's model (BrowserModel), made with the
// window's place and its listing (whose loads its reads end with); the
// columns tell of every set.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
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
class FolderListing;

namespace testing {
struct BrowserModelAccess;
}

class ColumnListings : public QObject {
  Q_OBJECT
public:
  // One column: a folder and its whole listing, a list that never changes
  // while a view holds it (a changed copy replaces it then), shared with the
  // views so that a big folder's column is handed on without a copy. The
  // shown folder's column is the window's own items as the load left them:
  // its changes are the items' owner's (EntryList), and the column view
  // shows the owner's rows there.
  struct Column {
    QString path;
    std::shared_ptr<const std::vector<Entry>> entries = std::make_shared<const std::vector<Entry>>();
    friend bool operator==(const Column &a, const Column &b) {
      return a.path == b.path && (a.entries == b.entries || *a.entries == *b.entries);
    }
  };

  // One change of an earlier column (not the folder shown), told as the
  // rows take it: one entry inserted, one removed (by its id), or one
  // replaced by what the phone holds now (renamed, moved in the folder, or
  // changed inside). `listing` is the column's list after it; `before`, the
  // list it was made against (the same list when it was changed in place),
  // only to be compared.
  struct Edit {
    enum class Kind { inserted, removed, replaced };
    Kind kind = Kind::inserted;
    std::uint64_t id = 0; // the row removed or replaced
    Entry now;            // the row inserted, or the one that replaces it
    const std::vector<Entry> *before = nullptr;
    std::shared_ptr<const std::vector<Entry>> listing;
  };

  ColumnListings(const WindowPlace &window, FolderListing &listing);
  ~ColumnListings() override;

  const std::vector<Column> &columns() const { return m_columns; }
  // Reads the columns from `phone`.
  QCoro::Task<void> loadColumns(std::shared_ptr<ConnectedPhone> phone);
  // Reads the columns for the load of `token` at `at` (the listing's loads
  // call it). With `forget`, every column's folder but the one the load
  // itself read is read from the phone again. `shown`, when given, is the
  // whole listing of `at` itself, already read: its column takes it instead
  // of reading the folder again.
  QCoro::Task<void> loadFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, std::optional<Location> at,
                            bool forget = false, std::shared_ptr<const std::vector<Entry>> shown = nullptr);
  // Takes one object's change into the earlier columns the column view
  // shows (the folder shown is the window's own items, which take it
  // themselves). False when a column can't tell whether the object lies in
  // it.
  bool takeDelta(const ObjectDelta &delta);
  // The folders the column view shows for `path`: the folder and up to two
  // ancestors, outermost first.
  static std::vector<QString> columnPaths(const QString &path);

Q_SIGNALS:
  // The columns were set anew (or the folder shown changed).
  void columnsChanged();
  // The earlier column `column` took one change, told as `edit`; the other
  // columns are as they were.
  void columnEdited(int column, const vantorell::ColumnListings::Edit &edit);

private:
  friend struct testing::BrowserModelAccess;

  // The columns replaced are let go off the main thread.
  void setColumns(std::vector<Column> columns, std::vector<std::shared_ptr<std::vector<Entry>>> editable = {});
  // Takes `delta` into the earlier column `k`: false when the column can't
  // tell whether the object lies in it.
  bool editColumn(size_t k, const ObjectDelta &delta, std::uint32_t storage, bool showHidden);

  const WindowPlace m_window;
  FolderListing &m_listing;
  std::vector<Column> m_columns;
  // The lists of the columns this part read itself, changeable in place
  // while no one else holds them (null for the folder shown).
  std::vector<std::shared_ptr<std::vector<Entry>>> m_editable;
  // The last column is the folder shown, whose items the window owns: its
  // list here is empty while the window shows it.
  bool m_ownIsItems = false;
};

} // namespace vantorell
