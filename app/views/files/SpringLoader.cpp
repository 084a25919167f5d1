/*
 * Runs one delayed action for a resting drag: opening a folder or going back. hover and hoverBack
 * decide whether a wait starts, and schedule records its target and token, then starts a detached
 * coroutine that outlives the call. When the delay ends, the coroutine acts only if its token and
 * target still stand.
 */
#include "views/files/SpringLoader.h"

#include "model/browser/BrowserModel.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"

#include <QPointer>

#include <functional>

namespace vantorell {

namespace {

// Waits out the delay, then acts when `token` still stands and the loader
// still waits for `target`: opens `folder`, or goes back when there is none.
QCoro::Task<void> springAfterDelay(QPointer<SpringLoader> loader, QPointer<BrowserModel> model, std::uint64_t target,
                                   std::optional<Entry> folder, CancelToken token, std::function<void()> clearTarget) {
  QCoro::Task<bool> sleeping = Clock::shared().sleepFor(SpringLoader::kDelay, token);
  const bool whole = co_await sleeping;
  if (!whole || token.isCancelled() || !loader || loader->target() != target)
    co_return;
  // Cleared before navigating, so target() no longer names this folder while the model moves.
  clearTarget();
  if (!model)
    co_return;
  if (folder)
    model->go(Location::folder(folder->storageId, folder->path), true);
  else
    model->goBack();
}

} // namespace

SpringLoader::SpringLoader(QObject *parent) : QObject(parent) {}

SpringLoader::~SpringLoader() { cancel(); }

// Made on first use and never deleted, so its destructor does not run at exit.
SpringLoader &SpringLoader::shared() {
  static SpringLoader *const loader = new SpringLoader;
  return *loader;
}

void SpringLoader::hover(const std::optional<Entry> &entry, BrowserModel &model) {
  assertMainThread();
  if (!entry && !m_target)
    return;
  // Drag moves repeat over the same folder; restarting here would keep a moving drag from ever
  // finishing its wait.
  if (entry && m_target == entry->id())
    return;
  cancel();
  if (!entry || !entry->isFolder)
    return;
  schedule(entry->id(), model, entry);
}

// Unlike hover, each call with `on` starts the delay afresh.
void SpringLoader::hoverBack(bool on, BrowserModel &model) {
  assertMainThread();
  cancel();
  if (!on || model.backList().empty())
    return;
  schedule(kBackMarker, model, std::nullopt);
}

void SpringLoader::cancel() {
  if (m_work)
    m_work->cancel();
  m_work.reset();
  m_target.reset();
}

void SpringLoader::schedule(std::uint64_t target, BrowserModel &model, std::optional<Entry> folder) {
  m_target = target;
  const CancelToken token;
  m_work = token;
  const QPointer<SpringLoader> self(this);
  // The token tells this wait from a later one for the same target, so an old wait can't clear a
  // newer one's state.
  std::function<void()> clearTarget = [self, token] {
    if (self && self->m_work == token) {
      self->m_work.reset();
      self->m_target.reset();
    }
  };
  startDetached(
      springAfterDelay(self, QPointer<BrowserModel>(&model), target, std::move(folder), token, std::move(clearTarget)),
      "open a folder under a resting drag");
}

} // namespace vantorell
