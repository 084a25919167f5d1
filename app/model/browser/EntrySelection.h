#pragma once
// What is selected in one browser window: the selected items' ids, the
// selected ones among the visible entries, the item the views scroll to
// (revealEntry(), after a rename or once a load lists it), and showing a
// search result selected in its folder. A QObject on the main thread, a
// part of the window's model (BrowserModel), which it reads the visible
// entries through. The ids tell of a real change only, except the cut of
// the selection to what a new listing holds, which tells of every set.

#include "bridge/Entry.h"

#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

class BrowserModel;

class EntrySelection : public QObject {
  Q_OBJECT
public:
  // showInFolder waits for the listing this many times this long at most
  // (a listing that does not end still shows the item selected).
  static constexpr int kShowInFolderWaits = 40;
  static constexpr std::chrono::milliseconds kShowInFolderWait{50};

  explicit EntrySelection(BrowserModel &window);
  ~EntrySelection() override;

  const QSet<std::uint64_t> &ids() const { return m_ids; }
  void setIds(const QSet<std::uint64_t> &ids);
  // The visible entries that are selected, in the same order.
  std::vector<Entry> selectedEntries() const;
  // Whether any of the selected entries is shown, without a copy of them.
  bool anySelectedShown() const;
  // A new listing keeps only the selected ids it holds; told of every set.
  void cutTo(const QSet<std::uint64_t> &kept);
  // Leaves the search and shows `entry` selected in its folder, once the
  // folder's load ends (or after the longest wait).
  void showInFolder(const Entry &entry);
  // Whether the window's listing loads (the window wires it).
  void setListingLoading(bool loading);

Q_SIGNALS:
  void selectionChanged();
  // The views scroll the entry with `id` into sight (a renamed item that
  // sorts elsewhere).
  void revealEntry(std::uint64_t id);

private:
  QCoro::Task<void> showInFolderTask(std::uint64_t id, CancelToken token);
  // Selects the item showInFolder waits for, if any.
  void showWaiting();

  BrowserModel &m_window;
  QSet<std::uint64_t> m_ids;
  bool m_listingLoading = false;
  // The item showInFolder shows once the listing ends, and its longest wait.
  std::optional<std::uint64_t> m_showWhenListed;
  std::optional<CancelToken> m_showWait;
};

} // namespace vantorell
