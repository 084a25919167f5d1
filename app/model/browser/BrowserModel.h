#pragma once
// The state of one browser window: where it is on the phone and how it got
// there (the history), what it lists (pages, shortcuts, new-photo marks)
// and the window-wide settings, with the window's parts: the arrangement of
// what it lists (EntryArrangement: sorting, the query, filters and month
// groups), the whole-phone search (PhoneSearch), the sheets and the copies'
// same-name questions (WindowSheets), the edits it makes on the phone
// (EntryEdits) and the selection (EntrySelection). A QObject on the main thread; every
// observed value has a getter and a change signal that fires only on a real
// change, except `columns`, which tells of every set. Each part is made with
// the window and goes with it, and reaches the window's state through it.
//
// The model follows the phone center and its own query itself, through
// queued connections it makes when it is made: a change of the phone's
// state, of the phone itself (another phone also forgets the thumbnails),
// of what the phone holds (a new photo) and of the arrangement's query each
// reach it (or its search) on the next turn of the event loop.
//
// The load and the whole-phone search each run as a task with a cancel token;
// a newer one cancels the older token, never the core call it waits for, and
// a superseded task changes nothing when its call returns.
//
// The model holds no phone handle of its own: each load takes the phone center's open phone when
// it starts, and records it (weakly) when it completes.

#include "bridge/Entry.h"
#include "model/Dialogs.h"
#include "model/SameNames.h"
#include "model/ViewMode.h"
#include "model/browser/EntryOrder.h"
#include "model/browser/Location.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class PhoneCenter;
class PhoneDevice;
class EntryArrangement;
class EntryEdits;
class EntrySelection;
class PhoneSearch;
class WindowSheets;
struct Storage;

struct SelfTestModelAccess;
namespace testing {
struct BrowserModelAccess;
}

class BrowserModel : public QObject {
  Q_OBJECT
public:
  // One column of the column view: a folder and its whole listing, a list
  // that never changes (a new listing is a new list), shared with the views
  // so that a big folder's column is handed on without a copy. The shown
  // folder's column is the window's own listing.
  struct Column {
    QString path;
    std::shared_ptr<const std::vector<Entry>> entries = std::make_shared<const std::vector<Entry>>();
    friend bool operator==(const Column &a, const Column &b) {
      return a.path == b.path && (a.entries == b.entries || *a.entries == *b.entries);
    }
  };

  // A folder is read this many entries at a time.
  static constexpr std::int64_t kPageSize = 200;
  // "Reading…" shows when a load still runs this long after it started.
  static constexpr std::chrono::milliseconds kReadingDelay{300};
  // A shortcut walk reads at most this many folders per root and storage.
  static constexpr int kWalkListingsPerRoot = 400;

  // Reads the phone from `center` (the application's phone center unless a
  // test gives another).
  explicit BrowserModel(PhoneCenter &center, QObject *parent = nullptr);
  explicit BrowserModel(QObject *parent = nullptr);
  ~BrowserModel() override;

  // ---- Observed state -----------------------------------------------------
  const std::optional<Location> &location() const { return m_location; }
  const std::vector<Entry> &entries() const { return *m_entries; }
  bool loading() const { return m_loading; }
  bool showReading() const { return m_showReading; }
  bool firstLoad() const { return m_firstLoad; }
  const std::optional<QString> &readError() const { return m_readError; }
  // Whether the last read of the location failed (its read error tells why),
  // so that nothing listed says nothing about what the folder holds.
  bool readFailed() const { return m_readFailed; }
  ViewMode viewMode() const { return m_viewMode; }
  double tileSize() const { return m_tileSize; }
  const QSet<QString> &newKeys() const { return m_newKeys; }
  const std::vector<Column> &columns() const { return m_columns; }
  const std::optional<QString> &status() const { return m_status; }
  bool showTransfers() const { return m_showTransfers; }
  bool showMe() const { return m_showMe; }

  // Assigning the location changes only the location: no history, selection
  // or loading.
  void setLocation(const std::optional<Location> &location);
  // Saved (as given) on every set.
  void setViewMode(ViewMode mode);
  // Held as given; saved bounded to 80...200 on every set.
  void setTileSize(double size);
  void setStatus(const std::optional<QString> &status);
  void setShowTransfers(bool show);
  void setShowMe(bool show);

  // ---- Parts --------------------------------------------------------------
  // How what it lists is sorted, filtered and grouped, and the visible
  // entries that come of it.
  EntryArrangement &arrangement() { return *m_arrangement; }
  const EntryArrangement &arrangement() const { return *m_arrangement; }
  // The whole-phone search.
  PhoneSearch &search() { return *m_search; }
  const PhoneSearch &search() const { return *m_search; }
  // The sheets and overlays, and the same-name questions of the copies.
  WindowSheets &sheets() { return *m_sheets; }
  const WindowSheets &sheets() const { return *m_sheets; }
  // Renames, new folders, deleting, moving and copying on the phone.
  EntryEdits &edits() { return *m_edits; }
  const EntryEdits &edits() const { return *m_edits; }
  // The selected items.
  EntrySelection &selection() { return *m_entrySelection; }
  const EntrySelection &selection() const { return *m_entrySelection; }

  // ---- Not observed -------------------------------------------------------
  // The phone center the window reads its phone from.
  PhoneCenter &phoneCenter() const { return m_center; }
  const std::vector<Location> &backList() const { return m_back; }
  const std::vector<Location> &forwardList() const { return m_forward; }
  // The phone center's revision at which `entries` was listed; -1 before.
  std::int64_t listedRevision() const { return m_listedRevision; }
  // The phone the last completed load read from, while it is still held by
  // someone; file operations check it is still the open phone.
  std::shared_ptr<ConnectedPhone> listedPhone() const { return m_listedPhone.lock(); }

  // ---- Navigation ---------------------------------------------------------
  void go(const Location &location, bool remember = true);
  void goBack();
  void goForward();
  void goUp();
  // A move the person made (a Go command, a history key, Backspace, a
  // sidebar place): the window puts its focus on the files, with a current
  // item, once the new location shows them.
  void movedByPerson() { Q_EMIT personMoved(); }

  // ---- Texts --------------------------------------------------------------
  // The location's name and its path from the storage, as shown: the
  // phone's names in their shown form (model/text/ShownText.h).
  QString locationTitle() const;
  QString subtitle() const;
  QString countLine() const;
  QString statusLeft() const;

  // ---- Loading ------------------------------------------------------------
  // Reads the current location again; the running load is superseded.
  void reload();
  // Shows the names that begin with "." if they are hidden, else hides them
  // (a saved preference), and reads the location again.
  void toggleShowHidden();
  // Refresh: reads the location again from the phone itself, not from what
  // the core keeps of what the window shows (a change the phone didn't
  // report): the folder shown and every column's folder, or the folders a
  // shortcut gathers from. Once read, the new-photo count and a whole-phone
  // search follow.
  void refresh();
  // The reactions to the phone center (queued connections the model makes).
  void phoneChanged();
  void revisionChanged();
  // A window (`by`) changed the open phone's content itself: another window
  // reads its location again, from the core's listings that already hold
  // the change (after its load, when one runs).
  void editedElsewhere(const QObject *by);
  // Another phone (or none) is the center's: the thumbnails of the one
  // before are forgotten and the window reads its location again.
  void phoneIdentityChanged();

  // The text of the read-error bar for `error` on the phone named `phone`.
  static QString readErrorText(const std::exception &error, const QString &phone);
  static QString readErrorText(const std::exception_ptr &error, const QString &phone);

  // The listing of a shortcut: its roots on each storage, walked where the
  // shortcut says, each item once. Blocking; phone errors count as empty
  // folders, so it never fails.
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut);
  // The same, keeping in `failure` the first failure met other than a
  // missing folder (the walk goes on past it); a disconnection ends the walk
  // and is thrown.
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                 std::exception_ptr *failure);
  // The same, with `beforeListing` called with each folder of the walk just
  // before it is listed (a refresh forgets the folder there); none when null.
  using WalkFolderHook = std::function<void(std::uint32_t storage, const QString &path)>;
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                 std::exception_ptr *failure, const WalkFolderHook &beforeListing);

  // The key of an item in the new-photo marks: "<storage id>:<path>".
  static QString newKey(const Entry &entry) { return EntryOrder::newKey(entry); }
  // Reads the new-photo marks of `phone` and the phone center's new count.
  QCoro::Task<void> loadNew(std::shared_ptr<ConnectedPhone> phone);
  bool isNew(const Entry &entry) const;
  // Reads the columns of the column view from `phone`.
  QCoro::Task<void> loadColumns(std::shared_ptr<ConnectedPhone> phone);
  // The folders the column view shows for `path`: the folder and up to two
  // ancestors, outermost first.
  static std::vector<QString> columnPaths(const QString &path);

  // The read-error bar's Close: the error goes until the next one.
  void dismissReadError();

Q_SIGNALS:
  void locationChanged();
  void entriesChanged();
  void loadingChanged();
  void showReadingChanged();
  void firstLoadChanged();
  void readErrorChanged();
  void viewModeChanged();
  void tileSizeChanged();
  void newKeysChanged();
  void columnsChanged();
  void statusChanged();
  void showTransfersChanged();
  void showMeChanged();
  void personMoved();

private:
  friend struct testing::BrowserModelAccess;
  // The self-test shows a listing of its own in the icon view.
  friend struct SelfTestModelAccess;
  friend class EntryArrangement;
  friend class PhoneSearch;
  friend class EntryEdits;
  friend class EntrySelection;

  // Test seam: called on the pool thread just before each blocking call
  // ("page <start>", "shortcut", "pending", "columns", "search", "names
  // <folder>" before a copy to the phone, ...), and on the worker after each
  // arrangement ("arrange"); what it throws fails the call.
  using IOProbe = std::function<void(std::string_view call)>;

  void setEntries(std::vector<Entry> entries);
  // `extending`, when it is the listing held now, says that `entries` begins
  // with its entries: the visible entries then take in only the new ones.
  void setEntries(std::shared_ptr<const std::vector<Entry>> entries,
                  const std::shared_ptr<const std::vector<Entry>> &extending = nullptr);
  void setLoading(bool loading);
  void setShowReading(bool show);
  void setFirstLoad(bool first);
  void setReadError(const std::optional<QString> &error);
  void setNewKeys(const QSet<QString> &keys);
  // The columns replaced are let go off the main thread.
  void setColumns(std::vector<Column> columns);

  QString phoneName() const;
  QString storageName(std::uint32_t storage) const;
  // Whether `token` is the current load's and the window is still at `at`.
  bool stillCurrent(const CancelToken &token, const Location &at) const;
  // Turns the loading flags off when the load of `token` is the current one.
  void endLoad(const CancelToken &token, bool clearFirstLoad);
  // After a complete load: a location that changed while it was read (the
  // phone's revision moved on, or another window edited the phone) is read
  // again, once per change.
  void readAgainIfChangedWhileLoading();
  // After a refresh's load: the new-photo count and a whole-phone search
  // read what the refresh brought.
  void followRefresh(const std::shared_ptr<ConnectedPhone> &phone);

  // Reads `at` and shows it: the walk of a shortcut or the pages of a
  // folder, then the listing taken over (or the failure shown), then the
  // new-photo marks and the columns.
  QCoro::Task<void> load(Location at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision, bool showHidden,
                         bool forget, bool quiet, CancelToken token);
  // What a load read.
  struct LoadedListing {
    // What the load has listed, without hidden names unless shown.
    std::shared_ptr<const std::vector<Entry>> listed = std::make_shared<const std::vector<Entry>>();
    // The listing the load published last: each later one begins with it.
    std::weak_ptr<const std::vector<Entry>> published;
    // A shortcut walk that met failures on the way: what it found shows
    // with the read-error bar.
    std::exception_ptr walkFailure;
    // The load ended on the way (the model went, or the load no longer
    // concerns the window): nothing more to do.
    bool stopped = false;
  };
  QCoro::Task<LoadedListing> walkShortcut(std::shared_ptr<ConnectedPhone> phone, Shortcut which, bool showHidden,
                                          bool forget);
  // Reads the folder `at` page by page, publishing the rows as they grow.
  QCoro::Task<LoadedListing> readPages(Location at, std::shared_ptr<ConnectedPhone> phone, bool showHidden, bool forget,
                                       CancelToken token);
  // Shows why the load of `at` failed: a disconnected phone is looked at
  // again, a folder that is gone gives way to its storage's root, anything
  // else shows in the read-error bar.
  QCoro::Task<void> loadFailed(std::exception_ptr failure, Location at, std::shared_ptr<ConnectedPhone> phone,
                               CancelToken token);
  // Takes over the complete listing of `at`, keeping the selection it holds.
  void takeListing(const LoadedListing &loaded, const Location &at, const std::shared_ptr<ConnectedPhone> &phone,
                   std::int64_t revision);
  QCoro::Task<void> readingTimer(CancelToken token);
  QCoro::Task<void> loadNewFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, Location at);
  // With `forget`, every column's folder but the one the load itself read
  // is read from the phone again. `shown`, when given, is the whole listing
  // of `at` itself, already read: its column takes it instead of reading the
  // folder again.
  QCoro::Task<void> loadColumnsFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, std::optional<Location> at,
                                   bool forget = false, std::shared_ptr<const std::vector<Entry>> shown = nullptr);

  // Shows a change the window made on the phone in its rows at once, before
  // the listing is read again: `gone` leaves them, `now` (an entry renamed,
  // made, moved or copied) replaces its row or, when it lies in the folder
  // shown, joins them.
  void showEdit(std::optional<std::uint64_t> gone, const std::optional<Entry> &now);

  PhoneCenter &m_center;
  // The device-list id of the center's phone when the model last looked.
  std::optional<QString> m_phoneId;

  std::optional<Location> m_location;
  // Shared with the worker that arranges it; replaced, never changed.
  std::shared_ptr<const std::vector<Entry>> m_entries = std::make_shared<const std::vector<Entry>>();
  // Grows with every listing that does not extend the one before.
  std::uint64_t m_entriesLineage = 0;
  // Revealed once it is listed (after a rename, the listing comes later).
  std::optional<std::uint64_t> m_revealAfterLoad;
  bool m_loading = false;
  bool m_showReading = false;
  bool m_firstLoad = true;
  std::optional<QString> m_readError;
  bool m_readFailed = false;
  // The next load drops the core's listing of the folder first (refresh()).
  bool m_forgetListing = false;
  // The next load follows a change of the phone's content (its own report or
  // the window's edit): read again where the rows already are, it shows no
  // reading indicator.
  bool m_quietLoad = false;
  // Another window edited the phone while this one loaded: read again after.
  bool m_readAgainAfterLoad = false;
  ViewMode m_viewMode;
  double m_tileSize;
  QSet<QString> m_newKeys; // composed (NFC) forms
  std::vector<Column> m_columns;
  std::optional<QString> m_status;
  bool m_showTransfers = false;
  bool m_showMe = false;

  std::vector<Location> m_back;
  std::vector<Location> m_forward;
  std::optional<CancelToken> m_loadTask;
  std::int64_t m_listedRevision = -1;
  std::weak_ptr<ConnectedPhone> m_listedPhone;
  // The location whose listing `entries` holds, in whole or in part.
  std::optional<Location> m_listedLocation;
  // The last listing a load read whole: while `entries` is still that list,
  // the columns take it rather than reading the folder again.
  std::weak_ptr<const std::vector<Entry>> m_wholeListing;
  IOProbe m_ioProbe;

  // Made last, gone first: a part may reach the window's state until it goes.
  std::unique_ptr<EntryArrangement> m_arrangement;
  std::unique_ptr<PhoneSearch> m_search;
  std::unique_ptr<WindowSheets> m_sheets;
  std::unique_ptr<EntryEdits> m_edits;
  std::unique_ptr<EntrySelection> m_entrySelection;
};

} // namespace vantorell
