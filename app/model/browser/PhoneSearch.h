#pragma once
// The whole-phone search of one browser window: its scope, whether the
// phone is being searched, and the changes heard meanwhile. The folder
// filter needs nothing here; the whole-phone search waits for a pause in
// typing, asks the phone once and keeps at most the first results. A
// QObject on the main thread, a part of the window's model (BrowserModel),
// made with the window's place (the phone center), the arrangement it reads
// the query of, and the owner of the window's items (EntryList), which holds
// the results as its own items: the search hands each answer over, and each
// change of one object (the phone's, or a window's edit) enters them through
// the owner, which reads it there once (FolderChange) and applies it in
// place, as it does the items'. A failure and a new scope it tells (the
// window shows the one in the read-error bar and clears the selection for
// the other). Every observed value has a getter and a change signal that
// fires only on a real change (the results: the owner's resultsChanged).
//
// The search runs as a task with a cancel token; a newer one cancels the
// older token, never the core call it waits for, and a superseded search
// changes nothing when its call returns.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/browser/FolderChange.h"
#include "model/browser/WindowPlace.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class EntryArrangement;
class EntryList;

namespace testing {
struct BrowserModelAccess;
}

class PhoneSearch : public QObject {
  Q_OBJECT
public:
  // The whole-phone search waits this long after the last change of the query.
  static constexpr std::chrono::milliseconds kSearchDelay{350};
  // The whole-phone search stops at this many results.
  static constexpr std::int64_t kSearchLimit = 500;

  PhoneSearch(const WindowPlace &window, const EntryArrangement &arrangement, EntryList &results);
  ~PhoneSearch() override;

  bool searchWholePhone() const { return m_searchWholePhone; }
  bool searchingWhole() const { return m_searchingWhole; }
  // Whether a whole-phone search for the query waits out its delay: its
  // outcome isn't known yet (searchingWholeChanged tells this too).
  bool waitingWhole() const { return m_waitingWhole; }

  // The reaction to a change of the query: cancels the running whole-phone
  // search and, in whole-phone scope, starts one for the query.
  void queryChanged();
  // Sets the scope: true searches the whole phone.
  void searchWhole(bool wholePhone);
  // Sets the scope alone, without a search or a change of the selection (a
  // move elsewhere leaves the whole phone's results).
  void setSearchWholePhone(bool whole);
  // Whether the whole phone is searched for a query that isn't blank: the
  // results then stand for the listing.
  bool isWholePhoneSearch() const;
  // The window reads its location again: a whole-phone search that failed
  // or found nothing asks the phone again.
  void askAgainIfNothingFound();
  // Takes one change the phone reported into the whole phone's results,
  // through their owner (EntryList::takeResultChange()): an object added
  // that the search would find joins them, one removed leaves them, one
  // renamed or moved follows or leaves by the query. A change heard while
  // the phone is searched is taken into the results it answers. A change the
  // results can't follow (a folder that holds results renamed or moved, an
  // object without its path that no result places) has the phone searched
  // again.
  void followPhone(const vantorell::ObjectDelta &delta);
  // The same for the objects a window's edit changed (any window's, this
  // one's too: its listing is read again, its results are not).
  void followEdit(const QObject *by, const std::vector<vantorell::ObjectDelta> &changes);

Q_SIGNALS:
  void searchWholePhoneChanged();
  void searchingWholeChanged();
  // The person chose the scope (searchWhole).
  void scopeChosen();
  // The phone couldn't be searched: `text` says why.
  void searchFailed(const QString &text);

private:
  friend struct testing::BrowserModelAccess;

  // Hands `results` over to their owner.
  void setWholeResults(std::vector<Entry> results);
  void setSearchingWhole(bool searching);
  void setWaitingWhole(bool waiting);
  QCoro::Task<void> search(std::shared_ptr<ConnectedPhone> phone, QString query, CancelToken token);
  // What the search for `query` finds, for a change to be read against the
  // results.
  static FolderChange::Search rule(const QString &query);

  const WindowPlace m_window;
  const EntryArrangement &m_arrangement;
  EntryList &m_results;
  bool m_searchWholePhone = false;
  bool m_searchingWhole = false;
  bool m_waitingWhole = false;
  std::optional<CancelToken> m_searchTask;
  std::optional<CancelToken> m_searchCalling; // the search whose phone call runs
  std::vector<ObjectDelta> m_heardWhileSearching;
};

} // namespace vantorell
