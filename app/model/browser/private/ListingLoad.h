#pragma once
// How a browser window's listing is read: one load at a time, each with a
// cancel token, reading the walk of a shortcut or the pages of a folder,
// taking the listing over (or showing why it failed), then what follows each
// load (the window gives the listing its followers: the new-photo marks and
// the columns), and reading again when the phone changed while it read. Made
// with the window's listing (FolderListing), and gone with it; it writes the
// listing's state and hands what it reads to the items' owner, through the
// listing's functions for its load.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/browser/ListingEdit.h"
#include "model/browser/Location.h"
#include "model/browser/Shortcut.h"
#include "model/browser/WindowPlace.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class FolderListing;

class ListingLoad {
public:
  ListingLoad(const WindowPlace &window, FolderListing &listing);
  // Whatever still runs sees its token cancelled.
  ~ListingLoad();

  // Cancels the running load, if any.
  void cancel();
  // Starts reading `at` from `phone` at the phone center's `revision`.
  void start(const Location &at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision, bool showHidden);
  // The running load's token, or a new one when none ran yet.
  CancelToken token();
  // Whether `token` is the current load's and the window is still at `at`.
  bool stillCurrent(const CancelToken &token, const Location &at) const;
  // The listing the last load read whole, while the window still lists just
  // that and no load runs: the columns take it rather than reading the
  // folder again.
  std::shared_ptr<const std::vector<Entry>> wholeListing() const;

  // Whether `handle` is the folder shown or one on its way there (known once
  // the location was listed).
  bool onTheWay(std::uint32_t handle) const;
  // Takes one object's change into the window's items and the column view's
  // listings; false when it can't (a listing not whole, an object whose
  // folder can't be told), and the location must be read again.
  bool takeDelta(const ObjectDelta &delta);
  // The same for a listing that no load reads: the changes are taken in one
  // at a time, in order, each in place.
  void queueDelta(const ObjectDelta &delta);
  // Changes are being taken in: the revision they move to is theirs.
  bool takingDeltas() const { return m_takingDeltas; }
  // A change the phone reported while a load runs: shown once the load's
  // listing is in, whether or not its pages already held it, before the
  // location is read again.
  void noteDelta(const ObjectDelta &delta) { m_noted.push_back(delta); }

  // Names that begin with "." are dropped unless hidden files are shown.
  static std::vector<Entry> withoutHidden(std::vector<Entry> entries, bool showHidden);

  // The next load drops the core's listing of the folder first (a refresh).
  bool forgetListing = false;
  // The next load follows a change of the phone's content (its own report or
  // the window's edit): read again where the rows already are, it shows no
  // reading indicator.
  bool quietLoad = false;
  // Another window edited the phone while this one loaded: read again after.
  bool readAgainAfterLoad = false;

private:
  // What a load read.
  struct LoadedListing {
    // What the load has listed, without hidden names unless shown.
    std::shared_ptr<std::vector<Entry>> listed = std::make_shared<std::vector<Entry>>();
    // The listing the load published last: each later one begins with it.
    std::weak_ptr<const std::vector<Entry>> published;
    // A shortcut walk that met failures on the way: what it found shows
    // with the read-error bar.
    std::exception_ptr walkFailure;
    // A shortcut walk's folders.
    std::vector<std::uint32_t> gatheredFrom;
    // The load ended on the way (the model went, or the load no longer
    // concerns the window): nothing more to do.
    bool stopped = false;
  };

  // Reads `at` and shows it: the walk of a shortcut or the pages of a
  // folder, then the listing taken over (or the failure shown), then the
  // listing's load followers.
  QCoro::Task<void> load(Location at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision, bool showHidden,
                         bool forget, bool quiet, CancelToken token);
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
  // Turns the loading flags off when the load of `token` is the current one.
  void endLoad(const CancelToken &token, bool clearFirstLoad);
  // After a complete load: the changes the phone reported meanwhile are
  // shown at once; a location that changed while it was read (the phone's
  // revision moved on, or another window edited the phone) is read again,
  // once per change.
  void readAgainIfChangedWhileLoading();
  // Whether a change can be taken into the listing held: a folder's whole
  // listing, where the change concerns no folder on the way to it.
  bool deltaApplies(const ObjectDelta &delta) const;
  void takeDeltas();
  // Looks up the handles of the folder `at` and its ancestors, unless known.
  QCoro::Task<void> learnChain(Location at, std::shared_ptr<ConnectedPhone> phone);

  const WindowPlace &m_window;
  FolderListing &m_listing;
  std::optional<CancelToken> m_task;
  // The last listing a load read whole.
  std::weak_ptr<const std::vector<Entry>> m_wholeListing;
  // The changes reported while a load ran, in order.
  std::vector<ObjectDelta> m_noted;
  // The changes waiting to be taken in while no load runs, in order.
  std::deque<ObjectDelta> m_deltas;
  bool m_takingDeltas = false;
  // The handles of the folder listed and of its ancestors (the root aside),
  // and the location they are of: a change to one of them moves or removes
  // the folder shown itself, which a read of the location tells.
  std::vector<std::uint32_t> m_chain;
  std::optional<Location> m_chainOf;
};

} // namespace vantorell
