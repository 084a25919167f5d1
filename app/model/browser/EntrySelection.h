#pragma once
// What is selected in one browser window: the selected items' ids, the
// selected ones among the visible entries, the item the views scroll to
// (revealEntry(), after a rename or once a load lists it), and an item
// selected once its folder's load ends (a search result shown in its
// folder). A QObject on the main thread, a part of the window's model
// (BrowserModel), made with the window's rows. The ids tell of a real change
// only.
//
// The selection follows the rows' changes (followRows(), which the window
// wires): an item whose row goes, and that the rows' inputs (the listing, the
// whole-phone results) hold no more, is no longer selected, whatever took it
// away (the phone, the window's own delete or move, a search's new results);
// a row that a query or a filter only hides stays selected, and a row that
// comes changes nothing. A new listing of the location, taken whole, keeps
// only the items it holds (followListing(), which the window wires). The
// window clears the selection itself when it goes elsewhere.

#include "bridge/Entry.h"
#include "model/browser/EntryList.h"

#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class EntrySelection : public QObject {
  Q_OBJECT
public:
  // selectWhenLoaded waits for the listing this many times this long at most
  // (a listing that does not end still shows the item selected).
  static constexpr int kShowInFolderWaits = 40;
  static constexpr std::chrono::milliseconds kShowInFolderWait{50};

  // Which of the ids the rows' inputs still hold (an item the phone or an
  // edit took away is gone from them; one a filter hides is not).
  using Held = std::function<QSet<std::uint64_t>(const QSet<std::uint64_t> &ids)>;

  EntrySelection(const EntryList &rows, Held held);
  ~EntrySelection() override;

  const QSet<std::uint64_t> &ids() const { return m_ids; }
  void setIds(const QSet<std::uint64_t> &ids);
  // The visible entries that are selected, in the same order.
  std::vector<Entry> selectedEntries() const;
  // Whether any of the selected entries is shown, without a copy of them.
  bool anySelectedShown() const;
  // Follows one change of the rows: the items gone with their rows are no
  // longer selected.
  void followRows(const vantorell::EntryList::Change &change);
  // A new listing of the location came whole: the items its inputs no
  // longer hold leave the selection, also those a filter hides, and the
  // selection tells of itself even when nothing left it.
  void followListing();
  // Selects the item `id` once the window's listing has loaded (at once when
  // no load runs, or after the longest wait): the window has just gone to
  // its folder (showing a search result in its folder).
  void selectWhenLoaded(std::uint64_t id);
  // Whether the window's listing loads (the window wires it).
  void setListingLoading(bool loading);

Q_SIGNALS:
  void selectionChanged();
  // The views scroll the entry with `id` into sight (a renamed item that
  // sorts elsewhere).
  void revealEntry(std::uint64_t id);

private:
  QCoro::Task<void> selectWhenLoadedTask(std::uint64_t id, CancelToken token);
  // Selects the item selectWhenLoaded waits for, if any.
  void showWaiting();

  const EntryList &m_rows;
  Held m_held;
  QSet<std::uint64_t> m_ids;
  bool m_listingLoading = false;
  // The item selected once the listing ends, and its longest wait.
  std::optional<std::uint64_t> m_showWhenListed;
  std::optional<CancelToken> m_showWait;
};

} // namespace vantorell
