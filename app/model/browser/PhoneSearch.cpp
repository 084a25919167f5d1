// The window's whole-phone search.

#include "model/browser/PhoneSearch.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/FolderChange.h"

#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"
#include "model/browser/private/PhoneErrorCode.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "model/Prefs.h"
#include "model/browser/SpaceTrim.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace vantorell {

PhoneSearch::PhoneSearch(const WindowPlace &window, const EntryArrangement &arrangement)
    : m_window(window), m_arrangement(arrangement) {}

PhoneSearch::~PhoneSearch() {
  // A search that still runs sees its token cancelled and the part gone.
  if (m_searchTask)
    m_searchTask->cancel();
}

void PhoneSearch::setSearchWholePhone(bool whole) {
  setIfChanged(this, m_searchWholePhone, whole, &PhoneSearch::searchWholePhoneChanged);
}

void PhoneSearch::setWholeResults(const std::vector<Entry> &results) {
  setIfChanged(this, m_wholeResults, results, &PhoneSearch::wholeResultsChanged);
}

void PhoneSearch::setSearchingWhole(bool searching) {
  setIfChanged(this, m_searchingWhole, searching, &PhoneSearch::searchingWholeChanged);
}

void PhoneSearch::setWaitingWhole(bool waiting) {
  setIfChanged(this, m_waitingWhole, waiting, &PhoneSearch::searchingWholeChanged);
}

bool PhoneSearch::isWholePhoneSearch() const {
  return m_searchWholePhone && !trimSpaces(m_arrangement.query()).isEmpty();
}

void PhoneSearch::askAgainIfNothingFound() {
  if (m_searchWholePhone && m_wholeResults.empty() && !trimSpaces(m_arrangement.query()).isEmpty())
    queryChanged();
}

void PhoneSearch::queryChanged() {
  assertMainThread();
  if (m_searchTask)
    m_searchTask->cancel();
  m_heardWhileSearching.clear();
  // With no search to follow, nothing is being searched any more.
  const auto noSearch = [this] {
    setWaitingWhole(false);
    setSearchingWhole(false);
  };
  if (!m_searchWholePhone)
    return noSearch();
  const std::shared_ptr<ConnectedPhone> phone = m_window.phoneCenter().phone();
  if (!phone)
    return noSearch();
  const QString trimmed = trimSpaces(m_arrangement.query());
  if (trimmed.isEmpty()) {
    setWholeResults({});
    return noSearch();
  }
  const CancelToken token;
  m_searchTask = token;
  setWaitingWhole(true);
  startDetached(search(phone, trimmed, token), "search the phone");
}

void PhoneSearch::searchWhole(bool wholePhone) {
  assertMainThread();
  setSearchWholePhone(wholePhone);
  Q_EMIT scopeChosen();
  if (wholePhone)
    queryChanged();
  else
    setWholeResults({});
}

QCoro::Task<void> PhoneSearch::search(std::shared_ptr<ConnectedPhone> phone, QString query, CancelToken token) {
  const QPointer<PhoneSearch> self(this);
  QCoro::Task<bool> pause = Clock::shared().sleepFor(kSearchDelay, token);
  co_await pause; // an interrupted wait goes on to the check below
  if (!self || token.isCancelled())
    co_return;
  setWaitingWhole(false);
  setSearchingWhole(true);
  m_searchCalling = token;

  const std::shared_ptr<PhoneDevice> device = phone->device;
  const CallProbe probe = m_window.ioProbe();
  auto find = [device, query, probe] {
    announceCall(probe, "search");
    return device->search(query, 0, kSearchLimit);
  };
  std::optional<std::vector<Entry>> found;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(find);
    found = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  const bool calling = m_searchCalling && *m_searchCalling == token;
  if (calling)
    m_searchCalling.reset();
  if (token.isCancelled()) {
    // Unless a newer search is asking the phone, nothing is searched now.
    if (calling)
      setSearchingWhole(false);
    co_return;
  }
  if (failure) {
    // A failed search is no empty result: a disconnection is handled as for
    // a folder, anything else shows in the read-error bar, and Refresh asks
    // again.
    setWholeResults({});
    if (phoneErrorCode(failure) == StatusCode::disconnected) {
      QCoro::Task<void> refresh = m_window.phoneCenter().refresh();
      co_await refresh;
      if (self && !token.isCancelled())
        setSearchingWhole(false);
      co_return;
    }
    Q_EMIT searchFailed(FolderListing::readErrorText(failure, phone->name()));
    setSearchingWhole(false);
    co_return;
  }
  std::vector<Entry> results;
  const bool showHidden = Prefs::showHidden();
  if (found) {
    for (Entry &entry : *found)
      if (showHidden || !entry.name.startsWith(QLatin1Char('.')))
        results.push_back(std::move(entry));
  }
  // What the phone reported meanwhile, whether or not the search saw it.
  for (const ObjectDelta &delta : std::exchange(m_heardWhileSearching, {})) {
    bool unknown = false;
    if (std::optional<std::vector<Entry>> changed = withChange(results, delta, query, showHidden, &unknown))
      results = std::move(*changed);
  }
  setWholeResults(results);
  setSearchingWhole(false);
}

void PhoneSearch::followPhone(const ObjectDelta &delta) {
  assertMainThread();
  if (!isWholePhoneSearch() || !m_window.phoneCenter().phone())
    return;
  if (m_waitingWhole || m_searchingWhole) {
    m_heardWhileSearching.push_back(delta);
    return;
  }
  bool unknown = false;
  std::optional<std::vector<Entry>> changed =
      withChange(m_wholeResults, delta, trimSpaces(m_arrangement.query()), Prefs::showHidden(), &unknown);
  if (unknown)
    return queryChanged();
  if (changed)
    setWholeResults(*changed);
}

void PhoneSearch::followEdit(const QObject *, const std::vector<ObjectDelta> &changes) {
  for (const ObjectDelta &change : changes)
    followPhone(change);
}

std::optional<std::vector<Entry>> PhoneSearch::withChange(const std::vector<Entry> &results, const ObjectDelta &delta,
                                                          const QString &query, bool showHidden, bool *unknown) {
  *unknown = false;
  std::optional<Entry> now = delta.now;
  const auto held = results.begin() + static_cast<std::ptrdiff_t>(FolderChange::heldAt(results, delta));
  const auto inside = results.begin() + static_cast<std::ptrdiff_t>(FolderChange::insideAt(results, delta));
  const auto nameFound = [&](const QString &name) {
    return name.toLower().contains(query.toLower()) && (showHidden || !name.startsWith(QLatin1Char('.')));
  };
  if (now && now->path.isEmpty()) {
    // Without its path: nothing to the results unless it is one of them or
    // holds some, or its name would make it one; a result renamed where it
    // lies keeps its folder.
    if (held == results.end() && inside == results.end() && !nameFound(now->name))
      return std::nullopt;
    const qsizetype slash = held == results.end() ? -1 : held->path.lastIndexOf(QLatin1Char('/'));
    if (inside != results.end() || slash < 0 || held->parent != now->parent) {
      *unknown = true;
      return std::nullopt;
    }
    now->path = held->path.left(slash + 1) + now->name;
  }
  // A folder that holds results and now lies elsewhere: their paths are read
  // again. Gone, they go with it.
  if (inside != results.end() && now) {
    const qsizetype slash = inside->path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || inside->path.left(slash) != now->path) {
      *unknown = true;
      return std::nullopt;
    }
  }
  bool found = false;
  if (now) {
    // What the search finds: a name that holds the query, whatever the case,
    // outside the folders it doesn't search inside (hidden ones, "Android").
    found = nameFound(now->name);
    const QStringList folders = now->path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype k = 0; found && k + 1 < folders.size(); ++k)
      found = !folders[k].startsWith(QLatin1Char('.')) && folders[k] != QLatin1String("Android");
  }
  std::vector<Entry> changed;
  changed.reserve(results.size() + 1);
  bool placed = false;
  bool differs = false;
  for (const Entry &entry : results) {
    if (FolderChange::names(entry, delta)) {
      placed = found;
      differs = differs || !found || !(entry == *now);
      if (found)
        changed.push_back(*now);
    } else if (!now && FolderChange::liesInChanged(entry, delta)) {
      differs = true;
    } else {
      changed.push_back(entry);
    }
  }
  // A search that stopped at its limit stays at it.
  if (found && !placed && static_cast<std::int64_t>(results.size()) < kSearchLimit) {
    changed.push_back(*now);
    differs = true;
  }
  if (!differs)
    return std::nullopt;
  return changed;
}

} // namespace vantorell
