// The state of what the window lists: its setters, the window's own edits
// handed to the items' owner, the loads it starts, and its reactions to the
// phone center.

#include "model/browser/FolderListing.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryList.h"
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

FolderListing::FolderListing(const WindowPlace &window, EntryList &items)
    : m_window(window), m_items(items), m_load(std::make_unique<ListingLoad>(m_window, *this)) {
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
  // What waits for an item to be listed looks at every change of them.
  connect(&items, &EntryList::itemsChanged, this, &FolderListing::followListed);
}

FolderListing::~FolderListing() = default;

// ---- Setters ----------------------------------------------------------------

void FolderListing::followListed() {
  const std::shared_ptr<const std::vector<Entry>> items = m_items.items();
  if (m_selectWhenListed) {
    const std::optional<Location> &location = m_window.location();
    if (!location || *location != m_selectWhenListed->in) {
      m_selectWhenListed.reset();
    } else {
      const QString left = composed(m_selectWhenListed->path);
      const auto found = std::find_if(items->begin(), items->end(),
                                      [&left](const Entry &entry) { return composed(entry.path) == left; });
      if (found != items->end()) {
        m_selectWhenListed.reset();
        Q_EMIT listedToSelect(found->id());
      }
    }
  }
  if (m_revealAfterLoad) {
    const std::uint64_t id = *m_revealAfterLoad;
    if (std::any_of(items->begin(), items->end(), [id](const Entry &entry) { return entry.id() == id; })) {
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
  std::vector<ObjectDelta> changes;
  noteEdit(changes, gone, now);
  m_editsToTell.insert(m_editsToTell.end(), changes.begin(), changes.end());
  const std::optional<Location> &location = m_window.location();
  if (!location || !m_listedLocation || *m_listedLocation != *location)
    return;
  // Each enters the items as the phone's own change would. The folder shown,
  // or one on its way there, deleted or renamed (the column view's row of the
  // folder it shows) has the location read again, which follows it or, gone,
  // leaves it for the storage's root.
  const bool showHidden = Prefs::showHidden();
  for (const ObjectDelta &change : changes) {
    const bool onTheWay = m_load->onTheWay(change.handle);
    if (m_items.takeChange(change, *location, showHidden) == EntryList::Taken::unknown || !followDelta(change) ||
        onTheWay)
      m_editsUnshown = true;
  }
}

void FolderListing::readAfterEdit(std::optional<std::uint64_t> reveal) {
  m_window.phoneCenter().contentEdited(&m_window.window(), std::exchange(m_editsToTell, {}));
  if (!std::exchange(m_editsUnshown, false) && !m_loading && !m_readFailed) {
    // The edit's own failures show after it; an earlier one goes, as it
    // would with a read of the location.
    setReadError(std::nullopt);
    if (reveal)
      m_items.reveal(*reveal);
    return;
  }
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
  followListed();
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

void FolderListing::takePage(const Location &at, std::shared_ptr<std::vector<Entry>> listed,
                             const std::shared_ptr<const std::vector<Entry>> &extending) {
  // Listed here before the views hear of the items: the count line counts
  // them as this location's.
  m_listedLocation = at;
  m_items.takeItems(std::move(listed), extending);
  followListed();
  setFirstLoad(false);
}

void FolderListing::takeListing(const Location &at, std::shared_ptr<std::vector<Entry>> listed,
                                const std::shared_ptr<const std::vector<Entry>> &extending, std::int64_t revision,
                                const std::shared_ptr<ConnectedPhone> &phone, std::vector<std::uint32_t> gatheredFrom) {
  m_listedLocation = at;
  m_items.takeItems(std::move(listed), extending, std::move(gatheredFrom));
  followListed();
  m_listedRevision = revision;
  m_listedPhone = phone;
  Q_EMIT listingTaken();
}

void FolderListing::takeFailure(const Location &at, const QString &text) {
  // The items still held may be another location's (the one the window
  // came from): under this location's name, an action would take them for
  // its own, so they go. A listing of this location, whole or in part,
  // stays.
  if (m_listedLocation != at) {
    m_items.takeItems(nullptr);
    Q_EMIT listingTaken();
  }
  m_readFailed = true;
  setReadError(text);
}

void FolderListing::takeGone(const Location &at, const std::optional<Location> &instead) {
  m_items.takeItems(nullptr);
  Q_EMIT locationGone(instead.value_or(Location::folder(at.storage(), QStringLiteral("/"))));
}

void FolderListing::endLoad(bool clearFirstLoad) {
  setLoading(false);
  setShowReading(false);
  if (clearFirstLoad)
    setFirstLoad(false);
}

} // namespace vantorell
