// Reading the window's location: pages of a folder, the shortcut walk, the
// new-photo marks, the column view, and the reactions to the phone center.

#include "model/browser/BrowserModel.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/private/PhoneErrorCode.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/Prefs.h"
#include "model/browser/SpaceTrim.h"
#include "model/media/Thumbnails.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/ShownText.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <QDir>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace vantorell {

namespace {

// A listing of this many entries or more is a big folder's: once it is in,
// the heap's freed memory goes back to the system.
constexpr std::size_t kTrimAfter = 10000;

// Tells the probe (when there is one) that a blocking call is about to be
// made; what it throws stands for the call's failure.
void announceToProbeForLoading(const std::function<void(std::string_view)> &probe, const std::string &call) {
  if (probe)
    probe(call);
}

// Cancels the reading timer however the load ends.
struct ReadingTimerStop {
  CancelToken timer;
  ~ReadingTimerStop() { timer.cancel(); }
};

// Names that begin with "." are dropped unless hidden files are shown.
std::vector<Entry> withoutHiddenForLoading(std::vector<Entry> entries, bool showHidden) {
  if (showHidden)
    return entries;
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (Entry &entry : entries)
    if (!entry.name.startsWith(QLatin1Char('.')))
      kept.push_back(std::move(entry));
  return kept;
}

// A page of a folder and the listing so far with it, made on the pool thread
// so that the main thread only takes it over.
struct PageForLoading {
  std::int64_t total = 0;
  std::shared_ptr<const std::vector<Entry>> listed;
};

// A shortcut walk's listing and the first failure met on the way.
struct ShortcutWalkForLoading {
  std::vector<Entry> entries;
  std::exception_ptr failure;
};

// A failure met on a shortcut walk: a disconnection ends the walk (thrown
// again), a folder that is not there counts as none, and anything else (a
// timeout, a refusal, a locked phone) is kept in `failure`, the first one
// only, while the walk goes on. Without `failure` everything counts as none.
void absorbWalkFailure(std::exception_ptr error, std::exception_ptr *failure) {
  if (!failure)
    return;
  const std::optional<StatusCode> code = phoneErrorCode(error);
  if (code == StatusCode::disconnected)
    std::rethrow_exception(error);
  if (code == StatusCode::notFound)
    return;
  if (!*failure)
    *failure = error;
}

bool isMediaKindForWalk(const QString &kind) {
  return kind == QStringLiteral("image") || kind == QStringLiteral("video");
}

} // namespace

// ---- Loading ----------------------------------------------------------------

void BrowserModel::reload() {
  assertMainThread();
  const std::shared_ptr<ConnectedPhone> phone = m_center.phone();
  if (!phone || !m_location)
    return;
  if (m_loadTask)
    m_loadTask->cancel();
  const Location at = *m_location;
  const std::int64_t revision = m_center.revision();
  const bool showHidden = Prefs::showHidden();
  setLoading(true);
  m_readFailed = false;
  setReadError(std::nullopt);
  const CancelToken token;
  m_loadTask = token;
  const bool forget = std::exchange(m_forgetListing, false);
  const bool quiet = std::exchange(m_quietLoad, false);
  // This load already reads what another window changed.
  m_readAgainAfterLoad = false;
  startDetached(load(at, phone, revision, showHidden, forget, quiet, token), "read the window's location");
  // A whole-phone search that failed or found nothing asks the phone again.
  if (m_search->m_searchWholePhone && m_search->m_wholeResults.empty() && !trimSpaces(m_arrangement->query()).isEmpty())
    m_search->queryChanged();
}

void BrowserModel::toggleShowHidden() {
  assertMainThread();
  Prefs::setShowHidden(!Prefs::showHidden());
  reload();
}

void BrowserModel::refresh() {
  assertMainThread();
  m_forgetListing = true;
  reload();
}

void BrowserModel::readAgainIfChangedWhileLoading() {
  if (m_loading || !m_location)
    return;
  const bool edited = std::exchange(m_readAgainAfterLoad, false);
  if (!edited && (m_listedRevision < 0 || m_listedRevision == m_center.revision()))
    return;
  m_quietLoad = true;
  reload();
}

void BrowserModel::followRefresh(const std::shared_ptr<ConnectedPhone> &phone) {
  if (m_center.phone() == phone)
    m_center.countNew();
  if (m_search->isWholePhoneSearch())
    m_search->queryChanged();
}

bool BrowserModel::stillCurrent(const CancelToken &token, const Location &at) const {
  return m_loadTask && *m_loadTask == token && !token.isCancelled() && m_location == at;
}

void BrowserModel::endLoad(const CancelToken &token, bool clearFirstLoad) {
  // A superseded load leaves the flags to the load that replaced it.
  if (!m_loadTask || !(*m_loadTask == token) || token.isCancelled())
    return;
  setLoading(false);
  setShowReading(false);
  if (clearFirstLoad)
    setFirstLoad(false);
}

QCoro::Task<void> BrowserModel::readingTimer(CancelToken token) {
  const QPointer<BrowserModel> self(this);
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(kReadingDelay, token);
  const bool whole = co_await sleep;
  if (!whole || token.isCancelled() || !self)
    co_return;
  setShowReading(m_loading);
}

QCoro::Task<void> BrowserModel::load(Location at, std::shared_ptr<ConnectedPhone> phone, std::int64_t revision,
                                     bool showHidden, bool forget, bool quiet, CancelToken token) {
  const QPointer<BrowserModel> self(this);
  const ReadingTimerStop stopTimer{CancelToken()};
  if (!quiet || m_listedLocation != at)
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

  if (token.isCancelled() || !m_location || *m_location != at) {
    endLoad(token, false);
    co_return;
  }
  takeListing(loaded, at, phone, revision);
  // The listing the window now holds: the one read, or the one held when
  // that was no different.
  const std::shared_ptr<const std::vector<Entry>> listing = m_entries;
  // A big folder's load leaves the heap of every thread that helped with
  // freed memory that the next one may never need: it goes back now.
  if (m_entries && m_entries->size() >= kTrimAfter)
    trimHeapOffMainThread();
  if (loaded.walkFailure) {
    setReadError(readErrorText(loaded.walkFailure, phone->name()));
    endLoad(token, true);
    co_return;
  }

  if (at.is(Shortcut::photos)) {
    QCoro::Task<void> marks = loadNewFor(phone, token, at);
    co_await marks;
    if (!self)
      co_return;
  }
  if (m_viewMode == ViewMode::columns) {
    // The folder shown was just read: its column is that listing.
    QCoro::Task<void> columns = loadColumnsFor(phone, token, at, forget, listing);
    co_await columns;
    if (!self)
      co_return;
  }
  if (!stillCurrent(token, at)) {
    endLoad(token, true);
    co_return;
  }
  endLoad(token, true);
  if (forget)
    followRefresh(phone);
  readAgainIfChangedWhileLoading();
}

QCoro::Task<BrowserModel::LoadedListing> BrowserModel::walkShortcut(std::shared_ptr<ConnectedPhone> phone,
                                                                    Shortcut which, bool showHidden, bool forget) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::vector<Storage> storages = phone->storages;
  const IOProbe probe = m_ioProbe;
  auto walk = [device, storages, which, probe, showHidden, forget] {
    announceToProbeForLoading(probe, "shortcut");
    ShortcutWalkForLoading walked;
    // A refresh reads every folder of the walk from the phone again.
    WalkFolderHook forgetFolder;
    if (forget)
      forgetFolder = [&](std::uint32_t storage, const QString &path) {
        announceToProbeForLoading(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      };
    walked.entries = withoutHiddenForLoading(list(*device, storages, which, &walked.failure, forgetFolder), showHidden);
    return walked;
  };
  QCoro::Task<ShortcutWalkForLoading> call = PhoneIO::run(walk);
  ShortcutWalkForLoading walked = co_await call;
  LoadedListing loaded;
  loaded.listed = std::make_shared<const std::vector<Entry>>(std::move(walked.entries));
  loaded.walkFailure = walked.failure;
  co_return loaded;
}

QCoro::Task<BrowserModel::LoadedListing> BrowserModel::readPages(Location at, std::shared_ptr<ConnectedPhone> phone,
                                                                 bool showHidden, bool forget, CancelToken token) {
  const QPointer<BrowserModel> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const IOProbe probe = m_ioProbe;
  // The folder shown read again (after a change in it, a refresh, a phone
  // event): what is shown stays until the listing read again replaces it in
  // one step, so that the views keep their rows, place, selection and focus.
  // A part of it is shown only when it holds more than is shown (a load that
  // was itself cut short), so the rows only ever grow on the way.
  const bool rereading = m_listedLocation == at;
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
  std::int64_t step = kPageSize;
  // The folder's size as the last page told it; unknown before the first.
  std::int64_t known = -1;
  for (;;) {
    const std::int64_t start = position;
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
    auto readPage = [device, storage, path, start, step, expected, probe, soFar, showHidden, forgetFirst] {
      if (forgetFirst)
        device->forgetListing(storage, path);
      announceToProbeForLoading(probe, "page " + std::to_string(start));
      const std::shared_ptr<const std::vector<Entry>> base = std::move(*soFar);
      auto next = std::make_shared<std::vector<Entry>>();
      // The page is decoded straight into the listing that follows it.
      next->reserve(base->size() + static_cast<std::size_t>(expected));
      next->insert(next->end(), base->begin(), base->end());
      const std::int64_t total =
          device->appendPage(storage, path, start, step, *next, [showHidden](const Entry &entry) {
            return showHidden || !entry.name.startsWith(QLatin1Char('.'));
          });
      return PageForLoading{total, std::move(next)};
    };
    QCoro::Task<PageForLoading> call = PhoneIO::run(readPage);
    PageForLoading page = co_await call;
    if (!self) {
      loaded.stopped = true;
      co_return loaded;
    }
    position += step;
    known = page.total;
    loaded.listed = std::move(page.listed);
    step = std::max(kPageSize, position);
    if (position >= page.total)
      break;
    // Publish what has arrived, unless this load no longer concerns the
    // window.
    if (token.isCancelled() || m_location != at) {
      endLoad(token, false);
      loaded.stopped = true;
      co_return loaded;
    }
    if (rereading && loaded.listed->size() <= m_entries->size())
      continue;
    // Listed here before the views hear of the entries: the count line
    // counts them as this location's.
    m_listedLocation = at;
    setEntries(loaded.listed, loaded.published.lock());
    loaded.published = loaded.listed;
    setFirstLoad(false);
    // Each page is read on whichever pool thread is free, and what its
    // reading took and let go stays in that thread's heap arena, out of
    // reach of the next page's thread: a big folder's pages give it back as
    // they go, after the listing they replace.
    if (loaded.listed->size() >= kTrimAfter)
      trimHeapOffMainThread();
  }
  co_return loaded;
}

QCoro::Task<void> BrowserModel::loadFailed(std::exception_ptr failure, Location at,
                                           std::shared_ptr<ConnectedPhone> phone, CancelToken token) {
  const QPointer<BrowserModel> self(this);
  if (token.isCancelled())
    co_return;
  const std::optional<StatusCode> code = phoneErrorCode(failure);
  if (code == StatusCode::disconnected) {
    QCoro::Task<void> refresh = m_center.refresh();
    co_await refresh;
    if (self)
      endLoad(token, true);
    co_return;
  }
  if (code == StatusCode::notFound && at.isFolder() && !at.isRoot()) {
    setEntries(std::vector<Entry>{});
    setLocation(Location::folder(at.storage(), QStringLiteral("/")));
    reload();
    co_return;
  }
  // A storage whose root itself is missing is reported, not read again and
  // again.
  // The entries still shown may be another location's (the one the window
  // came from): under this location's name, an action would take them for
  // its own, so they go. A listing of this location, whole or in part,
  // stays.
  if (m_listedLocation != at) {
    setEntries(std::vector<Entry>{});
    m_entrySelection->cutTo({});
  }
  m_readFailed = true;
  setReadError(readErrorText(failure, phone->name()));
  endLoad(token, true);
}

void BrowserModel::takeListing(const LoadedListing &loaded, const Location &at,
                               const std::shared_ptr<ConnectedPhone> &phone, std::int64_t revision) {
  m_listedLocation = at;
  setEntries(loaded.listed, loaded.published.lock());
  m_wholeListing = m_entries;
  // An incomplete walk is read again on the next change of the phone too.
  m_listedRevision = loaded.walkFailure ? -1 : revision;
  m_listedPhone = phone;
  QSet<std::uint64_t> kept;
  for (const Entry &entry : *loaded.listed)
    if (m_entrySelection->ids().contains(entry.id()))
      kept.insert(entry.id());
  m_entrySelection->cutTo(kept);
}

// ---- Reactions to the phone center ------------------------------------------

void BrowserModel::phoneIdentityChanged() {
  std::optional<QString> id;
  if (const auto &phone = m_center.phone())
    id = phone->id;
  if (id == m_phoneId)
    return;
  m_phoneId = id;
  Thumbnails::shared().forgetAll();
  phoneChanged();
}

void BrowserModel::phoneChanged() {
  assertMainThread();
  const std::shared_ptr<ConnectedPhone> phone = m_center.phone();
  if (!phone || !m_center.state().is(PhoneState::Kind::ready))
    return;
  if (m_location) {
    bool onPhone = m_location->isShortcut();
    for (const Storage &storage : phone->storages)
      onPhone = onPhone || storage.id == m_location->storage();
    if (onPhone) {
      if (m_listedRevision != m_center.revision())
        reload();
      return;
    }
  }
  m_back.clear();
  m_forward.clear();
  setLocation(std::nullopt);
  if (!phone->storages.empty())
    go(Location::folder(phone->storages.front().id, QStringLiteral("/")), false);
}

void BrowserModel::revisionChanged() {
  assertMainThread();
  // A load under way reads the location again once it ends.
  if (m_listedRevision == m_center.revision() || m_loading)
    return;
  m_quietLoad = true;
  reload();
}

void BrowserModel::editedElsewhere(const QObject *by) {
  assertMainThread();
  if (by == this || !m_location || !m_center.phone())
    return;
  if (m_loading) {
    m_readAgainAfterLoad = true;
    return;
  }
  m_quietLoad = true;
  reload();
}

QString BrowserModel::readErrorText(const std::exception &error, const QString &phoneName) {
  const QString phone = ShownText::name(phoneName);
  if (const auto *phoneError = dynamic_cast<const PhoneError *>(&error)) {
    if (phoneError->mtpCode)
      return phone + QStringLiteral(" didn't answer. Error ") +
             QString::asprintf("0x%04llX", static_cast<long long>(*phoneError->mtpCode)) + QStringLiteral(" (") +
             phoneError->message + QStringLiteral(").");
    return phone + QStringLiteral(" didn't answer. ") + phoneError->message + QStringLiteral(".");
  }
  return phone + QStringLiteral(" didn't answer. ") + QString::fromUtf8(error.what());
}

QString BrowserModel::readErrorText(const std::exception_ptr &error, const QString &phone) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &known) {
    return readErrorText(known, phone);
  } catch (...) {
    return phone + QStringLiteral(" didn't answer. An unknown error occurred");
  }
}

// ---- Shortcuts --------------------------------------------------------------

std::vector<Entry> BrowserModel::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut) {
  return list(device, storages, shortcut, nullptr);
}

std::vector<Entry> BrowserModel::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                      std::exception_ptr *failure) {
  return list(device, storages, shortcut, failure, nullptr);
}

std::vector<Entry> BrowserModel::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                      std::exception_ptr *failure, const WalkFolderHook &beforeListing) {
  const bool onlyMedia = keepsOnlyMedia(shortcut);
  std::unordered_set<std::uint64_t> seen;
  std::vector<Entry> result;
  const auto take = [&](const Entry &entry) {
    if (seen.insert(entry.id()).second)
      result.push_back(entry);
  };
  for (const Storage &storage : storages) {
    for (const ShortcutRoot &root : roots(shortcut)) {
      Entry top;
      try {
        top = device.stat(storage.id, root.path);
      } catch (...) {
        absorbWalkFailure(std::current_exception(), failure);
        continue;
      }
      if (!top.isFolder)
        continue;
      std::vector<Entry> pending{top};
      int listed = 0;
      while (!pending.empty()) {
        if (listed >= kWalkListingsPerRoot)
          break;
        const Entry folder = std::move(pending.back());
        pending.pop_back();
        std::vector<Entry> children;
        try {
          if (beforeListing)
            beforeListing(storage.id, folder.path);
          children = device.list(storage.id, folder.path);
        } catch (...) {
          absorbWalkFailure(std::current_exception(), failure);
          children.clear(); // a folder that cannot be read counts as empty
        }
        ++listed;
        for (const Entry &child : children) {
          if (child.name.startsWith(QLatin1Char('.')))
            continue;
          if (child.isFolder) {
            if (root.walked)
              pending.push_back(child);
            else if (!onlyMedia)
              take(child);
            continue;
          }
          if (onlyMedia && !isMediaKindForWalk(child.kind))
            continue;
          take(child);
        }
      }
    }
  }
  return result;
}

// ---- New photos -------------------------------------------------------------

bool BrowserModel::isNew(const Entry &entry) const {
  return EntryOrder::isNewIn(entry, m_location && m_location->is(Shortcut::photos), m_newKeys);
}

QCoro::Task<void> BrowserModel::loadNew(std::shared_ptr<ConnectedPhone> phone) {
  if (!m_loadTask)
    m_loadTask = CancelToken();
  if (!m_location || !phone)
    co_return;
  QCoro::Task<void> marks = loadNewFor(phone, *m_loadTask, *m_location);
  co_await marks;
}

QCoro::Task<void> BrowserModel::loadNewFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, Location at) {
  const QPointer<BrowserModel> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const QString stateFile = QDir(AppPaths::data()).filePath(QStringLiteral("imports.json"));
  const IOProbe probe = m_ioProbe;
  auto query = [device, stateFile, probe] {
    announceToProbeForLoading(probe, "pending");
    return device->importPending(stateFile, PhoneCenter::kNewPhotoOptions);
  };
  std::optional<std::vector<Entry>> pending;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(query);
    pending = co_await call;
  } catch (...) {
    pending.reset(); // no marks
    failure = std::current_exception();
  }
  // Marks of a superseded load, or for a place the window has left, would
  // land over the current ones.
  if (!self || !stillCurrent(token, at))
    co_return;
  QSet<QString> keys;
  if (pending)
    for (const Entry &entry : *pending)
      keys.insert(composed(newKey(entry)));
  setNewKeys(keys);
  // Without an answer the count is unknown, not 0: nothing may claim that
  // everything is imported. A history that cannot be read is said so.
  if (m_center.phone() == phone) {
    if (pending)
      m_center.setNewCount(static_cast<std::int64_t>(pending->size()));
    else
      m_center.setNewCount(std::nullopt, ImportRecord::unreadableText(failure, stateFile));
  }
}

// ---- Columns ----------------------------------------------------------------

std::vector<QString> BrowserModel::columnPaths(const QString &path) {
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

QCoro::Task<void> BrowserModel::loadColumns(std::shared_ptr<ConnectedPhone> phone) {
  if (!m_loadTask)
    m_loadTask = CancelToken();
  // The folder shown, when the last load read it whole and the window still
  // lists just that, is not read again.
  std::shared_ptr<const std::vector<Entry>> shown = m_wholeListing.lock();
  if (m_loading || !m_location || m_listedLocation != m_location || shown != m_entries)
    shown.reset();
  QCoro::Task<void> columns = loadColumnsFor(phone, *m_loadTask, m_location, false, shown);
  co_await columns;
}

QCoro::Task<void> BrowserModel::loadColumnsFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token,
                                               std::optional<Location> at, bool forget,
                                               std::shared_ptr<const std::vector<Entry>> shown) {
  if (!at || at->isShortcut() || !phone) {
    setColumns({});
    co_return;
  }
  const QPointer<BrowserModel> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const std::uint32_t storage = at->storage();
  const std::vector<QString> paths = columnPaths(at->path());
  const bool showHidden = Prefs::showHidden();
  const IOProbe probe = m_ioProbe;
  // Each folder's listing is made into a shared list on the pool thread; the
  // last column, the location's own folder, is `shown` when it was read.
  auto read = [device, storage, paths, showHidden, probe, forget, shown] {
    announceToProbeForLoading(probe, "columns");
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
        announceToProbeForLoading(probe, "forget " + path.toStdString());
        device->forgetListing(storage, path);
      }
      announceToProbeForLoading(probe, "list " + path.toStdString());
      columns.push_back(Column{path, std::make_shared<const std::vector<Entry>>(
                                         withoutHiddenForLoading(device->list(storage, path), showHidden))});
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
  if (!self || !stillCurrent(token, *at)) {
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
