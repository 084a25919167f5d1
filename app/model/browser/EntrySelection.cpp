/*
 * Holds a set of selected ids and prunes it as a window's rows change, and can hold back one id
 * until a load ends. The set changes through setIds(), which tells only of a difference, or
 * followListing(), which always tells. The waiting id sits in m_showWhenListed, and showWaiting()
 * takes it at the end of the load or at the end of a timed wait, whichever comes first.
 */
#include "model/browser/EntrySelection.h"

#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantorell {

EntrySelection::EntrySelection(const EntryList &rows, Held held) : m_rows(rows), m_held(std::move(held)) {}

EntrySelection::~EntrySelection() = default;

void EntrySelection::setIds(const QSet<std::uint64_t> &ids) {
  setIfChanged(this, m_ids, ids, &EntrySelection::selectionChanged);
}

void EntrySelection::followListing() {
  QSet<std::uint64_t> kept;
  if (!m_ids.isEmpty() && m_held)
    kept = m_held(m_ids);
  setAlways(this, m_ids, kept, &EntrySelection::selectionChanged);
}

void EntrySelection::followRows(const EntryList::Change &change) {
  if (m_ids.isEmpty() || !change.before || change.before->empty())
    return;
  // Rows that only come, change inside or move take nothing away.
  const bool takes = std::any_of(change.ops.begin(), change.ops.end(), [](const EntryList::Op &op) {
    using Kind = EntryList::Op::Kind;
    return op.kind == Kind::removed || op.kind == Kind::rearranged || op.kind == Kind::reset;
  });
  if (!takes && !change.newResults)
    return;
  // The selected items that were shown and are shown no more.
  QSet<std::uint64_t> hidden;
  for (const Entry &entry : *change.before)
    if (m_ids.contains(entry.id()))
      hidden.insert(entry.id());
  if (hidden.isEmpty())
    return;
  // An item shown before and after, as when rows are only rearranged, drops out here. With 3 and 7
  // selected and only 7 still shown, `hidden` ends as {3}.
  for (const Entry &entry : *change.after)
    hidden.remove(entry.id());
  if (hidden.isEmpty())
    return;
  // Of those, the ones only a query or a filter hides stay selected.
  const QSet<std::uint64_t> held = m_held ? m_held(hidden) : QSet<std::uint64_t>();
  // Starts from the whole selection, so a selected id that was not among the rows before this
  // change is kept.
  QSet<std::uint64_t> kept = m_ids;
  for (std::uint64_t id : std::as_const(hidden))
    if (!held.contains(id))
      kept.remove(id);
  setIds(kept);
}

std::vector<Entry> EntrySelection::selectedEntries() const {
  std::vector<Entry> selected;
  if (m_ids.isEmpty())
    return selected;
  const EntryList::Rows shown = m_rows.snapshot();
  for (const Entry &entry : *shown)
    if (m_ids.contains(entry.id()))
      selected.push_back(entry);
  return selected;
}

bool EntrySelection::anySelectedShown() const {
  if (m_ids.isEmpty())
    return false;
  const EntryList::Rows shown = m_rows.snapshot();
  return std::any_of(shown->begin(), shown->end(), [this](const Entry &entry) { return m_ids.contains(entry.id()); });
}

void EntrySelection::selectWhenLoaded(std::uint64_t id) {
  assertMainThread();
  if (m_showWait)
    m_showWait->cancel();
  m_showWhenListed = id;
  if (!m_listingLoading) {
    showWaiting();
    return;
  }
  // A copy stays in m_showWait so that a later call, or the end of the load, can cancel this wait.
  const CancelToken token;
  m_showWait = token;
  startDetached(selectWhenLoadedTask(id, token), "show an item in its folder");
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
  // The id is taken out before setIds() emits, so a slot that leads back here finds nothing
  // waiting.
  if (const std::optional<std::uint64_t> id = std::exchange(m_showWhenListed, std::nullopt))
    setIds({*id});
}

QCoro::Task<void> EntrySelection::selectWhenLoadedTask(std::uint64_t id, CancelToken token) {
  // The task is detached and may outlive the selection, so the pointer is checked after the wait
  // of at most 40 * 50 ms, two seconds.
  const QPointer<EntrySelection> self(this);
  // The longest wait: a listing that does not end still shows the item.
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(kShowInFolderWaits * kShowInFolderWait, token);
  co_await sleep;
  if (!self || token.isCancelled() || m_showWhenListed != id)
    co_return;
  showWaiting();
}

} // namespace vantorell
