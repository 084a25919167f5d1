// The window's whole-phone search.

#include "model/browser/PhoneSearch.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"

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

#include <utility>

namespace vantorell {

PhoneSearch::PhoneSearch(const WindowPlace &window, const EntryArrangement &arrangement, EntryList &results)
    : m_window(window), m_arrangement(arrangement), m_results(results) {}

PhoneSearch::~PhoneSearch() {
  // A search that still runs sees its token cancelled and the part gone.
  if (m_searchTask)
    m_searchTask->cancel();
}

void PhoneSearch::setSearchWholePhone(bool whole) {
  setIfChanged(this, m_searchWholePhone, whole, &PhoneSearch::searchWholePhoneChanged);
}

void PhoneSearch::setWholeResults(std::vector<Entry> results) {
  m_results.takeResults(std::make_shared<std::vector<Entry>>(std::move(results)));
}

void PhoneSearch::setSearchingWhole(bool searching) {
  setIfChanged(this, m_searchingWhole, searching, &PhoneSearch::searchingWholeChanged);
}

// Shares its signal with setSearchingWhole(), so a listener has to read both flags when it fires.
void PhoneSearch::setWaitingWhole(bool waiting) {
  setIfChanged(this, m_waitingWhole, waiting, &PhoneSearch::searchingWholeChanged);
}

bool PhoneSearch::isWholePhoneSearch() const {
  return m_searchWholePhone && !trimSpaces(m_arrangement.query()).isEmpty();
}

void PhoneSearch::askAgainIfNothingFound() {
  if (m_searchWholePhone && m_results.results()->empty() && !trimSpaces(m_arrangement.query()).isEmpty())
    queryChanged();
}

void PhoneSearch::queryChanged() {
  assertMainThread();
  if (m_searchTask)
    m_searchTask->cancel();
  // These changes were kept for the search just cancelled; the next one gathers its own from here
  // on.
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
  // A blank query empties the results, while a missing phone, checked above, leaves them as they
  // are.
  if (trimmed.isEmpty()) {
    setWholeResults({});
    return noSearch();
  }
  const CancelToken token;
  m_searchTask = token;
  // Set before the task starts, so followPhone() keeps changes from the delay on instead of
  // applying them to results about to be replaced.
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
  // The object may be destroyed during any co_await below, so `self` is checked after each one
  // before a member is touched.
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
  // Captures copies and not `this`, since the call runs on a worker and may outlast the window.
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
    // Kept for later because a coroutine can't co_await inside a catch handler, and a
    // disconnection awaits a refresh below.
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  // Tells whether this is still the latest search to have reached the phone. Say A is calling when
  // the query changes to B: if A returns during B's delay, the token is still A's and A turns the
  // searching flag off; if B is already calling, the token is B's and A leaves the flag alone.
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
      // A query changed during the refresh has cancelled this token, and the flag then belongs to
      // whatever queryChanged() began or ended.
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
    // Hidden names are dropped after the phone applied its limit, so fewer than kSearchLimit may
    // remain: 500 found with 20 hidden leave 480.
    for (Entry &entry : *found)
      if (showHidden || !entry.name.startsWith(QLatin1Char('.')))
        results.push_back(std::move(entry));
  }
  setWholeResults(std::move(results));
  // What the phone reported meanwhile, whether or not the search saw it,
  // taken into the results it answered.
  const FolderChange::Search finds = rule(query);
  // The exchange empties the member before the loop, so no change is carried into a later search.
  for (const ObjectDelta &delta : std::exchange(m_heardWhileSearching, {}))
    m_results.takeResultChange(delta, finds);
  // Cleared last, so whoever hears the search end finds the results already complete.
  setSearchingWhole(false);
}

void PhoneSearch::followPhone(const ObjectDelta &delta) {
  assertMainThread();
  if (!isWholePhoneSearch() || !m_window.phoneCenter().phone())
    return;
  // The coming answer replaces the results, so a change applied to them now would be lost;
  // search() applies it after the answer.
  if (m_waitingWhole || m_searchingWhole) {
    m_heardWhileSearching.push_back(delta);
    return;
  }
  if (m_results.takeResultChange(delta, rule(trimSpaces(m_arrangement.query()))) == EntryList::Taken::unknown)
    queryChanged();
}

void PhoneSearch::followEdit(const QObject *, const std::vector<ObjectDelta> &changes) {
  // Taken one by one, in order: if the first of three makes the phone be searched again, the
  // waiting flag is then set and the other two are kept for that search.
  for (const ObjectDelta &change : changes)
    followPhone(change);
}

FolderChange::Search PhoneSearch::rule(const QString &query) {
  // Built anew for each use, so a change is judged by the present hidden-files setting, with the
  // same limit the phone was given.
  return FolderChange::Search{query, Prefs::showHidden(), static_cast<size_t>(kSearchLimit)};
}

} // namespace vantorell
