// Reading the window's location: the pages of a folder or the walk of a
// shortcut, the listing taken over or the failure shown, then what follows
// each load.

#include "model/browser/private/ListingLoad.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderChange.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/ListingBudget.h"
#include "model/browser/private/PhoneErrorCode.h"
#include "model/browser/private/ShortcutWalk.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Clock.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <string>
#include <utility>

namespace vantorell {

Q_LOGGING_CATEGORY(lcListing, "vantorell.listing", QtInfoMsg)

namespace {

// The room a folder's listing keeps for entries added to it, at the least.
constexpr std::size_t kRoomForChanges = 64;

// A listing of this many entries or more is a big folder's: once it is in,
// the heap's freed memory goes back to the system.
constexpr std::size_t kTrimAfter = 10000;

// Cancels the reading timer however the load ends.
struct ReadingTimerStop {
  CancelToken timer;
  ~ReadingTimerStop() { timer.cancel(); }
};

// A page of a folder and the listing so far with it, made on the pool thread
// so that the main thread only takes it over.
struct PageForLoading {
  std::int64_t total = 0;
  std::shared_ptr<std::vector<Entry>> listed;
  // The sentence of a folder too big to show, told before any of it is read.
  std::optional<QString> refusal;
};

// A shortcut walk's listing and the first failure met on the way.
struct ShortcutWalkForLoading {
  std::vector<Entry> entries;
  std::vector<std::uint32_t> folders;
  std::exception_ptr failure;
};

} // namespace

ListingLoad::ListingLoad(const WindowPlace &window, FolderListing &listing) : m_window(window), m_listing(listing) {}

ListingLoad::~ListingLoad() { cancel(); }

void ListingLoad::cancel() {
  if (m_task)
    m_task->cancel();
}

void ListingLoad::start(const Location &at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision,
                        bool showHidden) {
  const CancelToken token;
  m_task = token;
  // What the phone reported before this load began, it reads itself.
  std::erase_if(m_noted, [&](const ObjectDelta &delta) { return delta.to <= revision; });
  const bool forget = std::exchange(forgetListing, false);
  const bool quiet = std::exchange(quietLoad, false);
  // This load already reads what another window changed.
  readAgainAfterLoad = false;
  startDetached(load(at, std::move(phone), revision, showHidden, forget, quiet, token), "read the window's location");
}

CancelToken ListingLoad::token() {
  if (!m_task)
    m_task = CancelToken();
  return *m_task;
}

bool ListingLoad::stillCurrent(const CancelToken &token, const Location &at) const {
  return m_task && *m_task == token && !token.isCancelled() && m_window.location() == at;
}

std::shared_ptr<const std::vector<Entry>> ListingLoad::wholeListing() const {
  std::shared_ptr<const std::vector<Entry>> whole = m_wholeListing.lock();
  if (m_listing.loading() || !m_window.location() || m_listing.listedLocation() != m_window.location() ||
      whole != m_listing.items().items())
    return nullptr;
  return whole;
}

std::vector<Entry> ListingLoad::withoutHidden(std::vector<Entry> entries, bool showHidden) {
  if (showHidden)
    return entries;
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (Entry &entry : entries)
    if (!entry.name.startsWith(QLatin1Char('.')))
      kept.push_back(std::move(entry));
  return kept;
}

void ListingLoad::readAgainIfChangedWhileLoading() {
  if (m_listing.loading() || !m_window.location())
    return;
  // The pages may or may not have held a change reported meanwhile, and
  // the positions they were read by may have moved with it: each change is
  // shown at once, as it stands now, and the location is read again below
  // (from what the core keeps, which took the changes in) to be sure of
  // every row.
  for (const ObjectDelta &delta : std::exchange(m_noted, {}))
    if (m_listing.listedRevision() >= 0 && delta.to > m_listing.listedRevision() && !takeDelta(delta))
      break;
  const bool edited = std::exchange(readAgainAfterLoad, false);
  const std::int64_t listed = m_listing.listedRevision();
  if (!edited && (listed < 0 || listed == m_window.phoneCenter().revision()))
    return;
  quietLoad = true;
  m_listing.reload();
}

bool ListingLoad::deltaApplies(const ObjectDelta &delta) const {
  const std::optional<Location> &location = m_window.location();
  if (!location || !m_listing.listedLocation() || *m_listing.listedLocation() != *location || m_listing.readFailed())
    return false;
  // What a shortcut gathers takes a change whose path tells whether it
  // belongs (the items' owner says when it can't).
  if (location->isShortcut())
    return true;
  // The folder shown or one on its way there removed, renamed or moved:
  // the location is read again (and gives way when it is gone). Without
  // their handles, a change of no row here can't be told apart from one.
  if (m_chainOf == *location)
    return std::find(m_chain.begin(), m_chain.end(), delta.handle) == m_chain.end();
  const std::shared_ptr<const std::vector<Entry>> items = m_listing.items().items();
  return (delta.now && !delta.now->isFolder) || FolderChange::heldAt(*items, delta) < items->size();
}

bool ListingLoad::onTheWay(std::uint32_t handle) const {
  return m_chainOf && m_chainOf == m_window.location() &&
         std::find(m_chain.begin(), m_chain.end(), handle) != m_chain.end();
}

bool ListingLoad::takeDelta(const ObjectDelta &delta) {
  if (!deltaApplies(delta))
    return false;
  EntryList &items = m_listing.items();
  const Location &at = *m_window.location();
  // Something deeper in a folder the items don't hold tells of a folder
  // made with it: the location is read again.
  if (!at.isShortcut() &&
      FolderChange::inUnheldFolder(*items.items(), delta, at.storage(), at.path(), Prefs::showHidden()))
    return false;
  // Held by no one here while it is taken in: the items change in place.
  const bool whole = m_wholeListing.lock().get() == items.items().get();
  if (items.takeChange(delta, *m_window.location(), Prefs::showHidden()) == EntryList::Taken::unknown)
    return false;
  qCDebug(lcListing, "took in a change of object %u: %zu items", delta.handle, items.items()->size());
  // Still the folder's whole listing, for the columns to take.
  if (whole)
    m_wholeListing = items.items();
  // The listing's followers (the column view's earlier columns) take it in.
  return m_listing.followDelta(delta);
}

void ListingLoad::queueDelta(const ObjectDelta &delta) {
  m_deltas.push_back(delta);
  if (!m_takingDeltas)
    takeDeltas();
}

void ListingLoad::takeDeltas() {
  const QPointer<FolderListing> self(&m_listing);
  m_takingDeltas = true;
  // Each change that follows the revision listed is taken into the items
  // in place, in order; one that can't be, or that comes after a change
  // missed, has the location read again (revisionChanged, below).
  while (self && !m_deltas.empty()) {
    if (m_listing.loading()) {
      m_noted.insert(m_noted.end(), m_deltas.begin(), m_deltas.end());
      m_deltas.clear();
      break;
    }
    const ObjectDelta delta = m_deltas.front();
    m_deltas.pop_front();
    if (delta.from != m_listing.listedRevision() || !takeDelta(delta))
      continue;
    m_listing.setListedRevision(delta.to);
  }
  if (!self)
    return;
  m_takingDeltas = false;
  m_listing.revisionChanged();
}

QCoro::Task<void> ListingLoad::learnChain(Location at, std::shared_ptr<ConnectedPhone> phone) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::uint32_t storage = at.storage();
  const QString path = at.path();
  const CallProbe probe = m_window.ioProbe();
  // Answered from the listings the core keeps of the folders on the way.
  auto lookUp = [device, storage, path, probe] {
    announceCall(probe, "chain " + path.toStdString());
    std::vector<std::uint32_t> chain;
    for (QString folder = path; folder != QLatin1String("/") && !folder.isEmpty();
         folder = Location::parentPath(folder))
      chain.push_back(device->stat(storage, folder).handle);
    return chain;
  };
  const QPointer<FolderListing> self(&m_listing);
  m_chain.clear();
  m_chainOf.reset();
  try {
    QCoro::Task<std::vector<std::uint32_t>> call = PhoneIO::run(lookUp);
    std::vector<std::uint32_t> chain = co_await call;
    // The window may have closed while the phone answered, and this load
    // with it.
    if (!self)
      co_return;
    m_chain = std::move(chain);
    m_chainOf = at;
  } catch (...) {
    // Unknown: a change the listing doesn't hold has the folder read again.
  }
}

void ListingLoad::endLoad(const CancelToken &token, bool clearFirstLoad) {
  // A superseded load leaves the flags to the load that replaced it.
  if (!m_task || !(*m_task == token) || token.isCancelled())
    return;
  m_listing.endLoad(clearFirstLoad);
}

QCoro::Task<void> ListingLoad::readingTimer(CancelToken token) {
  const QPointer<FolderListing> self(&m_listing);
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(FolderListing::kReadingDelay, token);
  const bool whole = co_await sleep;
  if (!whole || token.isCancelled() || !self)
    co_return;
  m_listing.setShowReading(m_listing.loading());
}

QCoro::Task<void> ListingLoad::load(Location at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision,
                                    bool showHidden, bool forget, bool quiet, CancelToken token) {
  const QPointer<FolderListing> self(&m_listing);
  const ReadingTimerStop stopTimer{CancelToken()};
  if (!quiet || m_listing.listedLocation() != at)
    startDetached(readingTimer(stopTimer.timer), "show the reading indicator");

  LoadedListing loaded;
  std::exception_ptr failure;
  try {
    if (const std::optional<Shortcut> shortcut = at.shortcutCase()) {
      QCoro::Task<LoadedListing> walk = walkShortcut(phone, *shortcut, showHidden, forget);
      loaded = co_await walk;
    } else {
      QCoro::Task<LoadedListing> pages = readPages(at, phone, showHidden, forget, token);
      loaded = co_await pages;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || loaded.stopped)
    co_return;

  if (failure) {
    QCoro::Task<void> failed = loadFailed(failure, at, phone, token);
    co_await failed;
    co_return;
  }

  if (at.isFolder() && m_chainOf != at) {
    QCoro::Task<void> chain = learnChain(at, phone);
    co_await chain;
    if (!self)
      co_return;
  }
  if (token.isCancelled() || !m_window.location() || *m_window.location() != at) {
    endLoad(token, false);
    co_return;
  }
  takeListing(loaded, at, phone, revision);
  // The listing the window now holds: the one read, or the one held when
  // that was no different.
  const std::shared_ptr<const std::vector<Entry>> listing = m_listing.items().items();
  // A big folder's load leaves the heap of every thread that helped with
  // freed memory that the next one may never need: it goes back now.
  if (listing && listing->size() >= kTrimAfter)
    trimHeapOffMainThread();
  if (loaded.walkFailure) {
    m_listing.setReadError(FolderListing::readErrorText(loaded.walkFailure, phone->name()));
    endLoad(token, true);
    co_return;
  }

  // The reads that go with the load (copied: a follower may be added
  // meanwhile).
  const std::vector<FolderListing::LoadFollower> followers = m_listing.loadFollowers();
  for (const FolderListing::LoadFollower &follower : followers) {
    QCoro::Task<void> following = follower(FolderListing::LoadDone{at, phone, token, forget, listing});
    co_await following;
    if (!self)
      co_return;
  }
  if (!stillCurrent(token, at)) {
    endLoad(token, true);
    co_return;
  }
  endLoad(token, true);
  if (forget)
    Q_EMIT m_listing.refreshed();
  readAgainIfChangedWhileLoading();
}

QCoro::Task<ListingLoad::LoadedListing> ListingLoad::walkShortcut(std::shared_ptr<ConnectedPhone> phone, Shortcut which,
                                                                  bool showHidden, bool forget) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::vector<Storage> storages = phone->storages;
  const CallProbe probe = m_window.ioProbe();
  auto walk = [device, storages, which, probe, showHidden, forget] {
    announceCall(probe, "shortcut");
    ShortcutWalkForLoading walked;
    // A refresh reads every folder of the walk from the phone again.
    ShortcutWalk::FolderHook forgetFolder;
    if (forget)
      forgetFolder = [&](std::uint32_t storage, const QString &path) {
        announceCall(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      };
    walked.entries = withoutHidden(
        ShortcutWalk::list(*device, storages, which, &walked.failure, forgetFolder, &walked.folders), showHidden);
    // Room for the files the phone adds later, as a folder's listing keeps.
    walked.entries.reserve(walked.entries.size() + std::max(kRoomForChanges, walked.entries.size() / 32));
    return walked;
  };
  QCoro::Task<ShortcutWalkForLoading> call = PhoneIO::run(walk);
  ShortcutWalkForLoading walked = co_await call;
  LoadedListing loaded;
  loaded.listed = std::make_shared<std::vector<Entry>>(std::move(walked.entries));
  loaded.walkFailure = walked.failure;
  loaded.gatheredFrom = std::move(walked.folders);
  co_return loaded;
}

QCoro::Task<ListingLoad::LoadedListing> ListingLoad::readPages(Location at, std::shared_ptr<ConnectedPhone> phone,
                                                               bool showHidden, bool forget, CancelToken token) {
  const QPointer<FolderListing> self(&m_listing);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const CallProbe probe = m_window.ioProbe();
  // The folder shown read again (after a change in it, a refresh, a phone
  // event): what is shown stays until the listing read again replaces it in
  // one step, so that the views keep their rows, place, selection and focus.
  // A part of it is shown only when it holds more than is shown (a load that
  // was itself cut short), so the rows only ever grow on the way.
  const bool rereading = m_listing.listedLocation() == at;
  LoadedListing loaded;
  const std::uint32_t storage = at.storage();
  const QString path = at.path();
  // Pages are asked for by position in the folder: an entry gone while the
  // folder is read leaves its position empty rather than moving the ones
  // after it, so no page brings an entry of another again.
  std::int64_t position = 0;
  // The first page is small, so that the first rows show at once; each
  // later step reads as many entries as have been read so far (the core
  // answers them from its cache), so a folder of n entries is published
  // about log2(n / kPageSize) times and copied a bounded number of times
  // in all.
  std::int64_t step = FolderListing::kPageSize;
  // The folder's size as the last page told it; unknown before the first.
  std::int64_t known = -1;
  // The load's number in the core, which the first page gives: the pages of
  // one load keep the positions the first page gave, whatever another window,
  // the new-photo count or a job reads of the folder meanwhile. Its pages
  // are asked for one after another, each once the one before is in.
  const auto load = std::make_shared<std::uint64_t>(0);
  // Asks for the page at `start` with the listing so far, on the pool.
  const auto ask = [&](std::int64_t start) {
    // The listing so far is copied with the new page on the pool thread: a
    // big folder's copy on every page would hold up the window.
    // It takes the listing so far out of a holder that every copy of the
    // closure shares and lets go of it once copied, so that the list the
    // window replaces is freed where the window lets it go.
    auto soFar = std::make_shared<std::shared_ptr<const std::vector<Entry>>>(loaded.listed);
    const bool forgetFirst = forget && start == 0;
    // The entries expected: the page's count, or what the folder holds past
    // the start when the last page told it.
    const std::int64_t expected = known < 0 ? step : std::clamp<std::int64_t>(known - start, 0, step);
    // A folder read for the first time that the memory this program may use
    // can't hold is refused from its count of objects, which the phone tells
    // at once, before the core reads the objects of a page: for the first
    // page the core reads the whole folder, and a huge one would take the
    // program past its limit on the way.
    const bool measureFirst = start == 0 && !rereading;
    auto readPage = [device, storage, path, start, step, expected, probe, soFar, showHidden, forgetFirst, measureFirst,
                     load] {
      if (forgetFirst)
        device->forgetListing(storage, path);
      if (measureFirst) {
        const std::int64_t children = device->countItems(storage, path);
        const ListingBudget budget = ListingBudget::current();
        qCDebug(lcListing, "a folder of %lld objects; %lld MB in use of %lld MB: room for %lld",
                static_cast<long long>(children), static_cast<long long>(budget.inUse() >> 20),
                static_cast<long long>(budget.limit() >> 20), static_cast<long long>(budget.maxEntries()));
        if (!budget.fits(children))
          return PageForLoading{children, nullptr, budget.refusal(children)};
      }
      announceCall(probe, "page " + std::to_string(start));
      const std::shared_ptr<const std::vector<Entry>> base = std::move(*soFar);
      auto next = std::make_shared<std::vector<Entry>>();
      // The page is decoded straight into the listing that follows it,
      // with room for the files the phone adds later: a file added to the
      // items takes its place there, where growing a big list on the main
      // thread would hold the window up.
      const std::size_t count = base->size() + static_cast<std::size_t>(expected);
      next->reserve(count + std::max<std::size_t>(kRoomForChanges, count / 32));
      next->insert(next->end(), base->begin(), base->end());
      const std::int64_t total = device->appendPage(
          storage, path, start, step, *next,
          [showHidden](const Entry &entry) { return showHidden || !entry.name.startsWith(QLatin1Char('.')); },
          load.get());
      return PageForLoading{total, std::move(next), std::nullopt};
    };
    return PhoneIO::run(readPage);
  };
  // The page being read: the next one is asked for as soon as a page is in,
  // before the window shows it, so that the phone reads on meanwhile.
  QCoro::Task<PageForLoading> reading = ask(position);
  for (;;) {
    PageForLoading page = co_await reading;
    if (!self) {
      loaded.stopped = true;
      co_return loaded;
    }
    // Refused rather than read until the system kills the program.
    if (page.refusal) {
      m_listing.takeFailure(at, *page.refusal);
      endLoad(token, true);
      loaded.stopped = true;
      co_return loaded;
    }
    position += step;
    known = page.total;
    loaded.listed = std::move(page.listed);
    step = std::max(FolderListing::kPageSize, position);
    if (position >= page.total)
      break;
    // Publish what has arrived, unless this load no longer concerns the
    // window.
    if (token.isCancelled() || m_window.location() != at) {
      endLoad(token, false);
      loaded.stopped = true;
      co_return loaded;
    }
    reading = ask(position);
    if (rereading && loaded.listed->size() <= m_listing.items().items()->size())
      continue;
    m_listing.takePage(at, loaded.listed, loaded.published.lock());
    loaded.published = loaded.listed;
    // Each page is read on whichever pool thread is free, and what its
    // reading took and let go stays in that thread's heap arena, out of
    // reach of the next page's thread: a big folder's pages give it back as
    // they go, after the listing they replace.
    if (loaded.listed->size() >= kTrimAfter)
      trimHeapOffMainThread();
  }
  co_return loaded;
}

QCoro::Task<void> ListingLoad::loadFailed(std::exception_ptr failure, Location at,
                                          std::shared_ptr<ConnectedPhone> phone, CancelToken token) {
  const QPointer<FolderListing> self(&m_listing);
  if (token.isCancelled())
    co_return;
  // The folder may be gone, or another by now. Its own object, when known,
  // tells where it went.
  const std::optional<std::uint32_t> folderHandle =
      m_chainOf == at && !m_chain.empty() ? std::optional<std::uint32_t>(m_chain.front()) : std::nullopt;
  m_chainOf.reset();
  const std::optional<StatusCode> code = phoneErrorCode(failure);
  if (code == StatusCode::disconnected) {
    QCoro::Task<void> refresh = m_window.phoneCenter().refresh();
    co_await refresh;
    if (self)
      endLoad(token, true);
    co_return;
  }
  if (code == StatusCode::notFound && at.isFolder() && !at.isRoot()) {
    // A folder renamed or moved (in another window, on the phone, or one
    // above it) is followed to where its object is now; a folder that went,
    // or one not known, takes the window to the storage's root.
    if (folderHandle) {
      const std::shared_ptr<PhoneDevice> device = phone->device;
      const std::uint32_t handle = *folderHandle;
      auto lookUp = [device, handle] { return device->object(handle); };
      std::optional<Entry> now;
      try {
        QCoro::Task<Entry> call = PhoneIO::run(lookUp);
        now = co_await call;
      } catch (...) {
      }
      if (!self || token.isCancelled() || m_window.location() != at)
        co_return;
      if (now && now->isFolder && now->storageId == at.storage() && now->path != at.path()) {
        m_listing.takeGone(at, Location::folder(now->storageId, now->path));
        co_return;
      }
    }
    m_listing.takeGone(at);
    co_return;
  }
  // A storage whose root itself is missing is reported, not read again and
  // again.
  m_listing.takeFailure(at, FolderListing::readErrorText(failure, phone->name()));
  endLoad(token, true);
}

void ListingLoad::takeListing(const LoadedListing &loaded, const Location &at,
                              const std::shared_ptr<ConnectedPhone> &phone, std::int64_t revision) {
  // An incomplete walk is read again on the next change of the phone too.
  m_listing.takeListing(at, loaded.listed, loaded.published.lock(), loaded.walkFailure ? -1 : revision, phone,
                        loaded.gatheredFrom);
  m_wholeListing = m_listing.items().items();
}

} // namespace vantorell
