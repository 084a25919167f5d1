#include "model/transfer/SameNameRoad.h"

#include "model/browser/BrowserModel.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "task/WakeUp.h"
#include "model/transfer/ConflictScan.h"
#include "model/transfer/SheetTransfers.h"

#include <functional>

namespace vantorell {

namespace {

const char *const kSameNameHandOvers = "vantorell.sameNameHandOvers";

// The roads of this window between filling the queue and opening the
// dialog, counted on a marker that dies with the window's model.
QObject *sameNameMarker(BrowserModel &model) {
  const QString name = QString::fromLatin1(kSameNameHandOvers);
  if (auto *marker = model.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
    return marker;
  auto *marker = new QObject(&model);
  marker->setObjectName(name);
  marker->setProperty("count", 0);
  return marker;
}

int sameNameHandOvers(const BrowserModel &model) {
  auto *marker = model.findChild<QObject *>(QString::fromLatin1(kSameNameHandOvers), Qt::FindDirectChildrenOnly);
  return marker ? marker->property("count").toInt() : 0;
}

void addSameNameHandOver(BrowserModel &model, int by) {
  QObject *marker = sameNameMarker(model);
  marker->setProperty("count", std::max(0, marker->property("count").toInt() + by));
}

// Waits while `busy` holds for the window, waking on every change of its
// questions or sheet; ends at once when the window goes.
QCoro::Task<void> sameNameWaitWhile(const QPointer<BrowserModel> &model,
                                    const std::function<bool(const BrowserModel &)> &busy) {
  while (model && busy(*model)) {
    WakeUp changed;
    QObject watch;
    QObject::connect(model, &BrowserModel::conflictsChanged, &watch, [&changed] { changed.fire(true); });
    QObject::connect(model, &BrowserModel::sheetChanged, &watch, [&changed] { changed.fire(true); });
    QObject::connect(model, &QObject::destroyed, &watch, [&changed] { changed.fire(false); });
    co_await changed.wait();
  }
}

} // namespace

bool SameNameRoad::mustHold(const BrowserModel &model) {
  if (model.conflicts().pending.empty())
    return false;
  const bool shown = model.sheet() && model.sheet()->kind == BrowserSheet::Kind::conflict;
  return shown || sameNameHandOvers(model) > 0;
}

QCoro::Task<void> SameNameRoad::run(QPointer<BrowserModel> model, std::vector<Entry> entries, QUrl target,
                                    std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal) {
  QCoro::Task<std::vector<ConflictQueue::Question>> scan = ConflictScan::questions(entries, target, phone);
  std::vector<ConflictQueue::Question> questions = co_await scan;
  if (!model)
    co_return;
  model->setStatus(std::nullopt);
  if (questions.empty()) {
    SheetTransfers::shared().copyToMac(entries, target, SameNames::keepBoth, {}, deleteAfter, reveal);
    co_return;
  }

  // Another copy's questions are still being answered, or the user is
  // filling in another sheet: wait until they are done.
  co_await sameNameWaitWhile(model, [](const BrowserModel &m) { return mustHold(m) || m.sheet().has_value(); });
  if (!model)
    co_return;

  ConflictQueue queue;
  queue.pending = std::move(questions);
  queue.entries = std::move(entries);
  queue.destination = target;
  queue.deleteAfter = deleteAfter;
  queue.reveal = reveal;
  model->setConflicts(queue);
  addSameNameHandOver(*model, 1);
  // An interrupted wait still opens the dialog.
  QCoro::Task<bool> pause = Clock::shared().sleepFor(kDialogDelay);
  co_await pause;
  if (!model)
    co_return;
  // A sheet opened meanwhile is never replaced: the questions wait for it.
  co_await sameNameWaitWhile(model, [](const BrowserModel &m) { return m.sheet().has_value(); });
  if (!model)
    co_return;
  addSameNameHandOver(*model, -1);
  model->setSheet(BrowserSheet::conflict());
}

void SameNameRoad::start(BrowserModel *model, std::vector<Entry> entries, QUrl target,
                         std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal) {
  startDetached(
      run(QPointer<BrowserModel>(model), std::move(entries), std::move(target), std::move(phone), deleteAfter, reveal),
      "look for files with the same name");
}

} // namespace vantorell
