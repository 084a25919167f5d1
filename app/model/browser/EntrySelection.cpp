#include "model/browser/EntrySelection.h"
#include "model/browser/EntryArrangement.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/PhoneSearch.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantorell {

EntrySelection::EntrySelection(BrowserModel &window) : m_window(window) {}

EntrySelection::~EntrySelection() = default;

void EntrySelection::setIds(const QSet<std::uint64_t> &ids) {
  setIfChanged(this, m_ids, ids, &EntrySelection::selectionChanged);
}

void EntrySelection::cutTo(const QSet<std::uint64_t> &kept) {
  setAlways(this, m_ids, kept, &EntrySelection::selectionChanged);
}

std::vector<Entry> EntrySelection::selectedEntries() const {
  std::vector<Entry> selected;
  if (m_ids.isEmpty())
    return selected;
  const EntryList::Rows shown = m_window.rows().snapshot();
  for (const Entry &entry : *shown)
    if (m_ids.contains(entry.id()))
      selected.push_back(entry);
  return selected;
}

bool EntrySelection::anySelectedShown() const {
  if (m_ids.isEmpty())
    return false;
  const EntryList::Rows shown = m_window.rows().snapshot();
  return std::any_of(shown->begin(), shown->end(), [this](const Entry &entry) { return m_ids.contains(entry.id()); });
}

void EntrySelection::showInFolder(const Entry &entry) {
  assertMainThread();
  m_window.search().setSearchWholePhone(false);
  m_window.arrangement().setQuery(QString());
  m_window.go(Location::folder(entry.storageId, EntryEdits::parentPath(entry.path)), true);
  if (m_showWait)
    m_showWait->cancel();
  m_showWhenListed = entry.id();
  if (!m_listingLoading) {
    showWaiting();
    return;
  }
  const CancelToken token;
  m_showWait = token;
  startDetached(showInFolderTask(entry.id(), token), "show an item in its folder");
}

void EntrySelection::setListingLoading(bool loading) {
  m_listingLoading = loading;
  if (!loading)
    showWaiting();
}

void EntrySelection::showWaiting() {
  if (m_showWait) {
    m_showWait->cancel();
    m_showWait.reset();
  }
  if (const std::optional<std::uint64_t> id = std::exchange(m_showWhenListed, std::nullopt))
    setIds({*id});
}

QCoro::Task<void> EntrySelection::showInFolderTask(std::uint64_t id, CancelToken token) {
  const QPointer<EntrySelection> self(this);
  // The longest wait: a listing that does not end still shows the item.
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(kShowInFolderWaits * kShowInFolderWait, token);
  co_await sleep;
  if (!self || token.isCancelled() || m_showWhenListed != id)
    co_return;
  showWaiting();
}

} // namespace vantorell
