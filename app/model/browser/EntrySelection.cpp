#include "model/browser/EntrySelection.h"
#include "model/browser/EntryArrangement.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>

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
  startDetached(showInFolderTask(entry.id()), "show an item in its folder");
}

QCoro::Task<void> EntrySelection::showInFolderTask(std::uint64_t id) {
  const QPointer<EntrySelection> self(this);
  for (int wait = 0; wait < kShowInFolderWaits && self && m_window.listing().loading(); ++wait) {
    QCoro::Task<bool> sleep = Clock::shared().sleepFor(kShowInFolderWait);
    co_await sleep;
  }
  if (!self)
    co_return;
  setIds({id});
}

} // namespace vantorell
