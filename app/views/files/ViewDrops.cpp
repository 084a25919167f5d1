/*
 * Connects the views' drag events to DropRules, which judges and performs drops, and to the two
 * things that follow a drag: the window's drop hint and the shared SpringLoader. Both move and
 * drop find the destination through target, so the hint describes the same place a drop would use.
 */
#include "views/files/ViewDrops.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "views/files/SpringLoader.h"

#include <QDragEnterEvent>
#include <QDropEvent>

namespace vantorell::ViewDrops {

std::optional<DropRules::Target> target(const BrowserModel &model, const std::optional<Entry> &folder) {
  if (folder)
    return DropRules::Target{folder->storageId, folder->path, ShownText::name(folder->name)};
  if (const auto &at = model.location(); at && at->isFolder())
    return DropRules::Target{at->storage(), at->path(), model.locationTitle()};
  return std::nullopt;
}

void enter(QDragEnterEvent &event, bool takes, const std::function<void()> &move) {
  if (!takes)
    return event.ignore();
  move();
  // Accepting comes after move because move may have ignored the event, and the last call counts.
  event.accept();
}

void showHint(BrowserModel &model, const DropRules::Decision &decision) {
  if (model.sheets().dropHint() != decision.hint)
    model.sheets().setDropHint(decision.hint);
}

std::optional<DropRules::Decision> move(QDragMoveEvent &event, const std::optional<Entry> &folder,
                                        const QPointer<BrowserModel> &model) {
  if (model)
    SpringLoader::shared().hover(DropRules::springFolder(event.mimeData(), folder), *model);
  if (!model) {
    event.ignore();
    return std::nullopt;
  }
  // The last argument, !folder, tells evaluate that the pointer is over no folder entry.
  const DropRules::Decision decision =
      DropRules::evaluate(event.mimeData(), event.modifiers(), target(*model, folder), *model, !folder);
  showHint(*model, decision);
  if (decision.operation == Qt::IgnoreAction) {
    event.ignore();
  } else {
    // accept keeps the action set here; acceptProposedAction would put the proposed one back.
    event.setDropAction(decision.operation);
    event.accept();
  }
  return decision;
}

void drop(QDropEvent &event, const std::optional<Entry> &folder, BrowserModel &model) {
  SpringLoader::shared().cancel();
  const std::optional<DropRules::Target> to = target(model, folder);
  // Judged before perform runs, since the event needs the operation afterwards.
  const Qt::DropAction operation =
      DropRules::evaluate(event.mimeData(), event.modifiers(), to, model, !folder).operation;
  if (DropRules::perform(event.mimeData(), event.modifiers(), to, model)) {
    event.setDropAction(operation == Qt::IgnoreAction ? Qt::CopyAction : operation);
    event.accept();
  } else {
    event.ignore();
  }
}

void leave(BrowserModel *model) {
  if (model)
    model->sheets().setDropHint(std::nullopt);
  // Runs without a model too, because the loader is shared and not the window's own.
  SpringLoader::shared().cancel();
}

} // namespace vantorell::ViewDrops
