// What the window lists: its setters, the rows of the window's own edits,
// the loads it starts, and its reactions to the phone center.

#include "model/browser/FolderListing.h"
#include "model/UnicodeText.h"
#include "model/browser/private/ListingLoad.h"

#include "bridge/PhoneError.h"
#include "model/Prefs.h"
#include "model/media/Thumbnails.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/ShownText.h"
#include "task/Observable.h"
#include "task/ReleaseLater.h"
#include "task/Task.h"

#include <algorithm>
#include <utility>

namespace vantorell {

FolderListing::FolderListing(const WindowPlace &window)
    : m_window(window), m_load(std::make_unique<ListingLoad>(m_window, *this)) {
  PhoneCenter &center = window.phoneCenter();
  if (const auto &phone = center.phone())
    m_phoneId = phone->id;
  m_deltaHeard = center.deltaRevision();
  // Each reaction runs after the change that triggers it.
  connect(&center, &PhoneCenter::stateChanged, this, &FolderListing::phoneChanged, Qt::QueuedConnection);
  connect(&center, &PhoneCenter::phoneChanged, this, &FolderListing::phoneIdentityChanged, Qt::QueuedConnection);
  connect(&center, &PhoneCenter::revisionChanged, this, &FolderListing::revisionChanged, Qt::QueuedConnection);
  connect(&center, &PhoneCenter::editedHere, this, &FolderListing::editedElsewhere, Qt::QueuedConnection);
  // Before the revision it moves on to (queued in that order).
  connect(&center, &PhoneCenter::objectDelta, this, &FolderListing::objectDelta, Qt::QueuedConnection);
}

FolderListing::~FolderListing() = default;

// ---- Setters ----------------------------------------------------------------

void FolderListing::setEntries(std::vector<Entry> entries) {
  setEntries(std::make_shared<const std::vector<Entry>>(std::move(entries)));
}

void FolderListing::setEntries(std::shared_ptr<const std::vector<Entry>> entries,
                               const std::shared_ptr<const std::vector<Entry>> &extending,
                               std::vector<ListingEdit> edits) {
  assertMainThread();
  // A listing that extends the one held, or holds the phone's changes of
  // it, differs from it without a look; another one is compared whole.
  const bool follows = extending && extending == m_entries;
  const bool differs = follows ? (!edits.empty() || entries->size() != m_entries->size()) : !(*m_entries == *entries);
  if (m_entries != entries && differs) {
    if (!follows)
      ++m_entriesLineage;
    m_entriesEdits = follows ? std::move(edits) : std::vector<ListingEdit>{};
    // The list replaced is freed off the main thread.
    releaseOffMainThread(std::exchange(m_entries, std::move(entries)));
    Q_EMIT entriesChanged();
    m_entriesEdits.clear();
  }
  followListed();
}

void FolderListing::followListed() {
  if (m_selectWhenListed) {
    const std::optional<Location> &location = m_window.location();
    if (!location || *location != m_selectWhenListed->in) {
      m_selectWhenListed.reset();
    } else {
      const QString left = composed(m_selectWhenListed->path);
      const auto found = std::find_if(m_entries->begin(), m_entries->end(),
                                      [&left](const Entry &entry) { return composed(entry.path) == left; });
      if (found != m_entries->end()) {
        m_selectWhenListed.reset();
        Q_EMIT listedToSelect(found->id());
      }
    }
  }
  if (m_revealAfterLoad) {
    const std::uint64_t id = *m_revealAfterLoad;
    if (std::any_of(m_entries->begin(), m_entries->end(), [id](const Entry &entry) { return entry.id() == id; })) {
      m_revealAfterLoad.reset();
      Q_EMIT listedToReveal(id);
    }
  }
}

void FolderListing::setLoading(bool loading) { setIfChanged(this, m_loading, loading, &FolderListing::loadingChanged); }

void FolderListing::setShowReading(bool show) {
  setIfChanged(this, m_showReading, show, &FolderListing::showReadingChanged);
}

void FolderListing::setFirstLoad(bool first) {
  setIfChanged(this, m_firstLoad, first, &FolderListing::firstLoadChanged);
}

void FolderListing::setReadError(const std::optional<QString> &error) {
  setIfChanged(this, m_readError, error, &FolderListing::readErrorChanged);
}

void FolderListing::dismissReadError() {
  assertMainThread();
  setReadError(std::nullopt);
}

// ---- Rows of the window's own changes ----------------------------------------

void FolderListing::showEdit(std::optional<std::uint64_t> gone, const std::optional<Entry> &now) {
  noteEdit(m_editsToTell, gone, now);
  const std::optional<Location> &location = m_window.location();
  if (!location || !m_listedLocation || *m_listedLocation != *location)
    return;
  const bool joins = now && location->isFolder() && now->storageId == location->storage() &&
                     composed(Location::parentPath(now->path)) == composed(location->path());
  std::vector<Entry> rows;
  rows.reserve(m_entries->size() + 1);
  bool placed = false;
  for (const Entry &entry : *m_entries) {
    if (gone && entry.id() == *gone)
      continue;
    if (now && entry.id() == now->id()) {
      placed = true;
      if (joins || !location->isFolder())
        rows.push_back(*now);
      continue;
    }
    rows.push_back(entry);
  }
  if (joins && !placed && (Prefs::showHidden() || !now->name.startsWith(QLatin1Char('.'))))
    rows.push_back(*now);
  setEntries(std::move(rows));
}

void FolderListing::readAfterEdit(std::optional<std::uint64_t> reveal) {
  m_window.phoneCenter().contentEdited(&m_window.window(), std::exchange(m_editsToTell, {}));
  m_load->quietLoad = true;
  if (reveal)
    m_revealAfterLoad = reveal;
  reload();
}

void FolderListing::selectWhenListed(const QString &path) {
  const std::optional<Location> &location = m_window.location();
  if (!location)
    return;
  m_selectWhenListed = SelectWhenListed{*location, path};
  // Already listed (a listing kept from before): selected at once.
  setEntries(m_entries);
}

// ---- Loading ----------------------------------------------------------------

void FolderListing::reload() {
  assertMainThread();
  const std::shared_ptr<ConnectedPhone> phone = m_window.phoneCenter().phone();
  const std::optional<Location> &location = m_window.location();
  if (!phone || !location)
    return;
  m_load->cancel();
  const Location at = *location;
  const std::int64_t revision = m_window.phoneCenter().revision();
  const bool showHidden = Prefs::showHidden();
  setLoading(true);
  m_readFailed = false;
  setReadError(std::nullopt);
  m_load->start(at, phone, revision, showHidden);
  Q_EMIT loadStarted();
}

void FolderListing::toggleShowHidden() {
  assertMainThread();
  Prefs::setShowHidden(!Prefs::showHidden());
  reload();
}

void FolderListing::refresh() {
  assertMainThread();
  m_load->forgetListing = true;
  reload();
}

// ---- Reactions to the phone center ------------------------------------------

void FolderListing::phoneIdentityChanged() {
  std::optional<QString> id;
  if (const auto &phone = m_window.phoneCenter().phone())
    id = phone->id;
  if (id == m_phoneId)
    return;
  m_phoneId = id;
  Thumbnails::shared().forgetAll();
  phoneChanged();
}

void FolderListing::phoneChanged() {
  assertMainThread();
  PhoneCenter &center = m_window.phoneCenter();
  const std::shared_ptr<ConnectedPhone> phone = center.phone();
  if (!phone || !center.state().is(PhoneState::Kind::ready))
    return;
  if (const std::optional<Location> &location = m_window.location()) {
    bool onPhone = location->isShortcut();
    for (const Storage &storage : phone->storages)
      onPhone = onPhone || storage.id == location->storage();
    if (onPhone) {
      if (m_listedRevision != center.revision())
        reload();
      return;
    }
  }
  Q_EMIT locationLeftPhone();
}

void FolderListing::revisionChanged() {
  assertMainThread();
  // A load under way reads the location again once it ends.
  if (m_listedRevision == m_window.phoneCenter().revision() || m_loading)
    return;
  // Changes still on their way here, or being taken in, come first: they
  // tell what changed.
  if (m_window.phoneCenter().deltaRevision() > m_deltaHeard || m_load->takingDeltas())
    return;
  m_load->quietLoad = true;
  reload();
}

void FolderListing::objectDelta(const ObjectDelta &delta) {
  assertMainThread();
  m_deltaHeard = std::max(m_deltaHeard, delta.to);
  if (m_loading) {
    // Taken in once the load has its listing.
    m_load->noteDelta(delta);
    return;
  }
  // Read again when the change can't be taken in, or the revision moved on
  // for more than changes tell (revisionChanged, once they are in).
  m_load->queueDelta(delta);
}

namespace {

// What one object's change does to the rows of a listing of `folderPath`:
// the row it names (rows.size() for none) and the edit, if any.
struct DeltaEdit {
  size_t held = 0;
  std::optional<ListingEdit> edit;
};

DeltaEdit deltaEdit(const std::vector<Entry> &rows, const ObjectDelta &delta, std::uint32_t storage,
                    const QString &folderPath, bool showHidden, bool *unknown) {
  *unknown = false;
  DeltaEdit made{rows.size(), std::nullopt};
  std::optional<Entry> now = delta.now;
  bool here = false;
  if (now && now->storageId == storage) {
    if (!now->path.isEmpty()) {
      here = composed(Location::parentPath(now->path)) == composed(folderPath);
    } else if (!rows.empty()) {
      // Without its path, its folder's handle tells.
      here = now->parent == rows.front().parent;
      if (here)
        now->path = (folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/')) + now->name;
    } else {
      *unknown = true;
      return made;
    }
  }
  const bool shown = here && (showHidden || !now->name.startsWith(QLatin1Char('.')));
  const auto held =
      std::find_if(rows.begin(), rows.end(), [&](const Entry &entry) { return entry.handle == delta.handle; });
  made.held = static_cast<size_t>(held - rows.begin());
  if (held == rows.end() && !shown)
    return made; // of another folder
  if (held != rows.end() && shown && *held == *now)
    return made; // already as it is
  if (held != rows.end())
    made.edit = shown ? ListingEdit{ListingEdit::Kind::replaced, held->id(), std::move(now)}
                      : ListingEdit{ListingEdit::Kind::removed, held->id(), std::nullopt};
  else
    made.edit = ListingEdit{ListingEdit::Kind::added, now->id(), std::move(now)};
  return made;
}

} // namespace

std::optional<std::vector<Entry>> FolderListing::withDelta(const std::vector<Entry> &rows, const ObjectDelta &delta,
                                                           std::uint32_t storage, const QString &folderPath,
                                                           bool showHidden, bool *unknown,
                                                           std::optional<ListingEdit> *edit) {
  const DeltaEdit made = deltaEdit(rows, delta, storage, folderPath, showHidden, unknown);
  if (!made.edit)
    return std::nullopt;
  if (edit)
    *edit = made.edit;
  std::vector<Entry> changed;
  changed.reserve(rows.size() + 1);
  const auto held = rows.begin() + std::ptrdiff_t(made.held);
  changed.insert(changed.end(), rows.begin(), held);
  if (held != rows.end()) {
    if (made.edit->now)
      changed.push_back(*made.edit->now);
    changed.insert(changed.end(), held + 1, rows.end());
  } else {
    changed.push_back(*made.edit->now);
  }
  return changed;
}

void FolderListing::noteEdit(std::vector<ObjectDelta> &changes, std::optional<std::uint64_t> gone,
                             const std::optional<Entry> &now) {
  // An object moved or copied under a new handle is one removed (when it
  // went) and one added; under its own handle, one changed.
  const auto handleOf = [](std::uint64_t id) { return static_cast<std::uint32_t>(id); };
  if (gone && (!now || handleOf(*gone) != now->handle))
    changes.push_back(ObjectDelta{DeviceEvent::Kind::objectRemoved, handleOf(*gone), std::nullopt, 0, 0});
  if (now)
    changes.push_back(
        ObjectDelta{gone ? DeviceEvent::Kind::objectChanged : DeviceEvent::Kind::objectAdded, now->handle, now, 0, 0});
}

std::optional<ListingEdit> FolderListing::takeInto(std::vector<Entry> &rows, const ObjectDelta &delta,
                                                   std::uint32_t storage, const QString &folderPath, bool showHidden,
                                                   bool *unknown) {
  DeltaEdit made = deltaEdit(rows, delta, storage, folderPath, showHidden, unknown);
  if (!made.edit)
    return std::nullopt;
  if (made.held == rows.size())
    rows.push_back(*made.edit->now);
  else if (made.edit->now)
    rows[made.held] = *made.edit->now;
  else
    rows.erase(rows.begin() + std::ptrdiff_t(made.held));
  return std::move(made.edit);
}

void FolderListing::editedElsewhere(const QObject *by, const std::vector<ObjectDelta> &changes) {
  assertMainThread();
  if (by == &m_window.window() || !m_window.location() || !m_window.phoneCenter().phone())
    return;
  if (m_loading) {
    m_load->readAgainAfterLoad = true;
    return;
  }
  // The edit's objects are taken in like the phone's own changes; the
  // location is read again only when one of them can't be.
  if (!changes.empty() && !m_load->takingDeltas() &&
      std::all_of(changes.begin(), changes.end(),
                  [this](const ObjectDelta &change) { return m_load->takeDelta(change); }))
    return;
  m_load->quietLoad = true;
  reload();
}

QString FolderListing::readErrorText(const std::exception &error, const QString &phoneName) {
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

QString FolderListing::readErrorText(const std::exception_ptr &error, const QString &phone) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &known) {
    return readErrorText(known, phone);
  } catch (...) {
    return phone + QStringLiteral(" didn't answer. An unknown error occurred");
  }
}

CancelToken FolderListing::loadToken() { return m_load->token(); }

bool FolderListing::loadStillCurrent(const CancelToken &token, const Location &at) const {
  return m_load->stillCurrent(token, at);
}

std::shared_ptr<const std::vector<Entry>> FolderListing::wholeListing() const { return m_load->wholeListing(); }

void FolderListing::followLoads(LoadFollower follower) { m_loadFollowers.push_back(std::move(follower)); }

// ---- What the loads write ---------------------------------------------------

void FolderListing::takePage(const Location &at, std::shared_ptr<const std::vector<Entry>> listed,
                             const std::shared_ptr<const std::vector<Entry>> &extending) {
  // Listed here before the views hear of the entries: the count line counts
  // them as this location's.
  m_listedLocation = at;
  setEntries(std::move(listed), extending);
  setFirstLoad(false);
}

void FolderListing::takeListing(const Location &at, std::shared_ptr<const std::vector<Entry>> listed,
                                const std::shared_ptr<const std::vector<Entry>> &extending, std::int64_t revision,
                                const std::shared_ptr<ConnectedPhone> &phone) {
  m_listedLocation = at;
  setEntries(std::move(listed), extending);
  m_listedRevision = revision;
  m_listedPhone = phone;
  Q_EMIT listingTaken();
}

void FolderListing::takeFailure(const Location &at, const QString &text) {
  // The entries still shown may be another location's (the one the window
  // came from): under this location's name, an action would take them for
  // its own, so they go. A listing of this location, whole or in part,
  // stays.
  if (m_listedLocation != at) {
    setEntries(std::vector<Entry>{});
    Q_EMIT listingTaken();
  }
  m_readFailed = true;
  setReadError(text);
}

void FolderListing::takeGone(const Location &at) {
  setEntries(std::vector<Entry>{});
  Q_EMIT locationGone(Location::folder(at.storage(), QStringLiteral("/")));
}

void FolderListing::endLoad(bool clearFirstLoad) {
  setLoading(false);
  setShowReading(false);
  if (clearFirstLoad)
    setFirstLoad(false);
}

} // namespace vantorell
