#pragma once
// The state of one browser window's listing: whether a load runs, whether
// "Reading…" shows, the read errors, and the location, phone and revision
// the items were listed at. It holds no items: the window's owner of them
// (EntryList) does, and the loads hand it what they read, and every change
// of one object (the phone's own, another window's or this window's edit)
// enters there. A QObject on the main thread, a part of the window's model
// (BrowserModel), made with the window's place (WindowPlace: the phone
// center and the location) and that owner. Every observed value has a
// getter and a change signal that fires only on a real change; what the
// window's other parts do about a load (the selection, the search, the
// window's location) they do on its signals, as the window wires them, and
// the reads that go with a load (the columns, the new-photo marks) follow it
// as load followers the window gives it.
//
// The listing follows the phone center itself, through queued connections
// it makes when it is made: a change of the phone's state, of the phone
// itself (another phone also forgets the thumbnails), of what the phone
// holds, and an edit another window made each reach it on the next turn of
// the event loop.
//
// Each load runs as a task with a cancel token; a newer one cancels the
// older token, never the core call it waits for, and a superseded load
// changes nothing when its call returns. How a load reads is its own affair
// (ListingLoad, in private/), which writes here only through the load's
// functions below. The listing holds no phone handle of its own: each load
// takes the phone center's open phone when it starts, and records it
// (weakly) when it completes.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/browser/ListingEdit.h"
#include "model/browser/Location.h"
#include "model/browser/WindowPlace.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class EntryList;
class ListingLoad;

class FolderListing : public QObject {
  Q_OBJECT
public:
  // A folder is read this many entries at a time.
  static constexpr std::int64_t kPageSize = 200;
  // "Reading…" shows when a load still runs this long after it started.
  static constexpr std::chrono::milliseconds kReadingDelay{300};

  FolderListing(const WindowPlace &window, EntryList &items);
  ~FolderListing() override;

  // ---- Observed state -----------------------------------------------------
  bool loading() const { return m_loading; }
  bool showReading() const { return m_showReading; }
  bool firstLoad() const { return m_firstLoad; }
  const std::optional<QString> &readError() const { return m_readError; }
  // Whether the last read of the location failed (its read error tells why),
  // so that nothing listed says nothing about what the folder holds.
  bool readFailed() const { return m_readFailed; }

  // ---- Not observed -------------------------------------------------------
  // The phone center's revision at which the items were listed; -1 before.
  std::int64_t listedRevision() const { return m_listedRevision; }
  // The phone the last completed load read from, while it is still held by
  // someone; file operations check it is still the open phone.
  std::shared_ptr<ConnectedPhone> listedPhone() const { return m_listedPhone.lock(); }
  // The location whose items the window holds, in whole or in part.
  const std::optional<Location> &listedLocation() const { return m_listedLocation; }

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
  // The read-error bar's Close: the error goes until the next one.
  void dismissReadError();
  // Shows `error` in the read-error bar (an edit or a search that failed).
  void setReadError(const std::optional<QString> &error);
  // A new location: its first load shows what the first load of a place
  // shows.
  void setFirstLoad(bool first);

  // ---- What the window's other reads share with the loads -----------------
  // The running load's token, or a new one when none ran yet: reads that
  // belong to this load (the columns, the new-photo marks) end with it.
  CancelToken loadToken();
  // Whether `token` is the current load's and the window is still at `at`.
  bool loadStillCurrent(const CancelToken &token, const Location &at) const;
  // The listing the last load read whole, while the window still lists just
  // that and no load runs.
  std::shared_ptr<const std::vector<Entry>> wholeListing() const;
  // A load that read its location whole, as the reads that go with it see
  // it: `listing` is what the window now lists of `at`.
  struct LoadDone {
    Location at;
    std::shared_ptr<ConnectedPhone> phone;
    CancelToken token;
    // A refresh: what the core keeps of the location was read again.
    bool forget = false;
    std::shared_ptr<const std::vector<Entry>> listing;
  };
  // A read that goes with each complete load (the new-photo marks, the
  // columns): awaited in the order given, before the load ends, so that
  // the loading flag stays on until they are in.
  using LoadFollower = std::function<QCoro::Task<void>(LoadDone done)>;
  void followLoads(LoadFollower follower);
  // A change the phone made that the items took in: the column view's
  // earlier columns take it too. False when one can't tell whether the
  // change concerns it: the location is then read again.
  using DeltaFollower = std::function<bool(const ObjectDelta &delta)>;
  void followDeltas(DeltaFollower follower) { m_deltaFollower = std::move(follower); }

  // ---- Edits the window made ----------------------------------------------
  // Shows a change the window made on the phone at once, as a change of the
  // phone's own enters the items: `gone` leaves them, `now` (an entry
  // renamed, made, moved or copied) replaces its item or, when it lies in
  // the location, joins them. What can't be told that way is read again
  // (after the edit, quietly).
  void showEdit(std::optional<std::uint64_t> gone, const std::optional<Entry> &now);
  // After the window's own edit: the phone center tells the other windows,
  // an earlier error goes, and `reveal`, once the rows show it, is revealed.
  // The location is read again only when an edit couldn't be shown
  // (showEdit), or the last read failed.
  void readAfterEdit(std::optional<std::uint64_t> reveal = std::nullopt);
  // Up a level: the folder left (`path`, in the location now shown) is
  // selected and revealed once listed, unless something was selected first.
  void selectWhenListed(const QString &path);

  // Notes one edit (as showEdit takes it) among `changes`, as the phone's
  // own changes tell it.
  static void noteEdit(std::vector<ObjectDelta> &changes, std::optional<std::uint64_t> gone,
                       const std::optional<Entry> &now);

  // ---- Reactions to the phone center (queued connections it makes) ---------
  void phoneChanged();
  void revisionChanged();
  // A window (`by`) changed the open phone's content itself: another window
  // takes `changes` into its listing and columns as the phone's own changes
  // are taken, or, when it can't (or none are told), reads its location
  // again from the core's listings that already hold the change (after its
  // load, when one runs).
  void editedElsewhere(const QObject *by, const std::vector<vantorell::ObjectDelta> &changes);
  // Another phone (or none) is the center's: the thumbnails of the one
  // before are forgotten and the window reads its location again.
  void phoneIdentityChanged();
  // The phone added, removed or changed one object (a rename, or a move into
  // or out of the folder shown): the listing current before it takes it in
  // as one entry inserted, removed or replaced, and the column view's
  // listings with it, with no read of the folder; one that can't (a
  // shortcut's walk, an object whose folder can't be told) is read again as
  // the revision moves on. A change during a load shows at its end, and the
  // location is read again then, since the positions of the pages it read
  // may have moved.
  void objectDelta(const vantorell::ObjectDelta &delta);

  // The text of the read-error bar for `error` on the phone named `phone`.
  static QString readErrorText(const std::exception &error, const QString &phone);
  static QString readErrorText(const std::exception_ptr &error, const QString &phone);

  // ---- What the window's load writes (ListingLoad) --------------------------
  // The owner of the items the loads read.
  EntryList &items() const { return m_items; }
  void setLoading(bool loading);
  void setShowReading(bool show);
  // A page of `at` in, beginning with `extending` when that is held.
  void takePage(const Location &at, std::shared_ptr<std::vector<Entry>> listed,
                const std::shared_ptr<const std::vector<Entry>> &extending);
  // The whole listing of `at`, read at `revision` from `phone` (-1: read
  // again on the next change of the phone).
  // `gatheredFrom`: the folders a shortcut's walk listed.
  void takeListing(const Location &at, std::shared_ptr<std::vector<Entry>> listed,
                   const std::shared_ptr<const std::vector<Entry>> &extending, std::int64_t revision,
                   const std::shared_ptr<ConnectedPhone> &phone, std::vector<std::uint32_t> gatheredFrom = {});
  // The changes the items took in moved them on to `revision`.
  void setListedRevision(std::int64_t revision) { m_listedRevision = revision; }
  // The read of `at` failed, as `text` says.
  void takeFailure(const Location &at, const QString &text);
  // The folder `at` is gone: nothing is listed, and the window goes to
  // `instead`, else its storage's root.
  void takeGone(const Location &at, const std::optional<Location> &instead = std::nullopt);
  // The load is over.
  void endLoad(bool clearFirstLoad);
  // The change `delta` taken in, to the delta follower; false when it can't
  // tell.
  bool followDelta(const ObjectDelta &delta) const { return !m_deltaFollower || m_deltaFollower(delta); }
  const std::vector<LoadFollower> &loadFollowers() const { return m_loadFollowers; }

Q_SIGNALS:
  void loadingChanged();
  void showReadingChanged();
  void firstLoadChanged();
  void readErrorChanged();
  // An entry the window waits for (a renamed one) is listed: the rows scroll
  // to it once they show it.
  void listedToReveal(std::uint64_t id);
  // The folder left going up is listed: selected and revealed, unless
  // something is selected by now.
  void listedToSelect(std::uint64_t id);
  // A load begins (the whole-phone search that failed or found nothing asks
  // again).
  void loadStarted();
  // A load's whole listing is in (or a failed read took another location's
  // entries away): the selection keeps what it holds.
  void listingTaken();
  // A refresh's load is in: what follows what the phone holds (the new-photo
  // count, a whole-phone search) reads it again.
  void refreshed();
  // The folder shown is gone from the phone: the window goes to `instead`
  // (where the folder is now, else its storage's root).
  void locationGone(const vantorell::Location &instead);
  // The phone is ready and holds the window's location no more (another
  // phone, or its storage went): the window starts over.
  void locationLeftPhone();

private:
  // After every change of the items: what waits for an item to be listed.
  void followListed();

  const WindowPlace m_window;
  EntryList &m_items;
  std::vector<LoadFollower> m_loadFollowers;
  DeltaFollower m_deltaFollower;
  // The device-list id of the center's phone when the listing last looked.
  std::optional<QString> m_phoneId;
  // Revealed once it is listed (after a rename, the listing comes later).
  std::optional<std::uint64_t> m_revealAfterLoad;
  // The window's edits since it last told the other windows, as changes.
  std::vector<ObjectDelta> m_editsToTell;
  // One of them couldn't be shown: the location is read again after them.
  bool m_editsUnshown = false;
  // The folder left going up, and the location it is looked for in.
  struct SelectWhenListed {
    Location in;
    QString path;
  };
  std::optional<SelectWhenListed> m_selectWhenListed;
  bool m_loading = false;
  bool m_showReading = false;
  bool m_firstLoad = true;
  std::optional<QString> m_readError;
  bool m_readFailed = false;
  std::int64_t m_listedRevision = -1;
  // The `to` of the last object delta heard of (see PhoneCenter::deltaRevision).
  std::int64_t m_deltaHeard = 0;
  std::weak_ptr<ConnectedPhone> m_listedPhone;
  // The location whose items the window holds, in whole or in part.
  std::optional<Location> m_listedLocation;
  // The loads, their order and what they read.
  std::unique_ptr<ListingLoad> m_load;
};

} // namespace vantorell
