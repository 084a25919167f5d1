#pragma once
// How the file views take drags: what the icon, list and column views share
// of their drag events. A drag coming in is taken whatever the place under
// it says, so that its moves arrive and each move is judged on its own (a
// folder refused where the drag came in, such as a folder over itself,
// would otherwise refuse the whole drag). Over the entries of the icon and
// list views, the folder under the pointer takes the drop, else the
// window's folder; the spring-loaded folder follows the pointer; the
// window's drop hint tells what a drop would do. Each view marks the folder
// and scrolls near its edges in its own way.
//
//   void MyView::dragMoveEvent(QDragMoveEvent *event) {
//     const std::optional<Entry> folder = folderAt(event->position().toPoint());
//     const auto decision = ViewDrops::move(*event, folder, m_model);
//     ...mark `folder` as the decision says...
//   }
//
// Main thread only.

#include "bridge/Entry.h"
#include "views/files/DropRules.h"

#include <QPointer>

#include <functional>
#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace vantorell {

class BrowserModel;

namespace ViewDrops {

// Where a drop over `folder` goes: that folder, else the window's folder;
// none where the window shows no folder (a shortcut, a search).
std::optional<DropRules::Target> target(const BrowserModel &model, const std::optional<Entry> &folder);

// A drag coming in: refused outright unless `takes`; else judged by `move`
// as a move over the same place, then accepted whatever that said.
void enter(QDragEnterEvent &event, bool takes, const std::function<void()> &move);

// The window's drop hint becomes `decision`'s (set only when it differs).
void showHint(BrowserModel &model, const DropRules::Decision &decision);

// A move over `folder` (none: over no folder) of the window's entries: the
// spring-loaded folder follows it, the drop there is judged and the hint
// tells the result; the event is accepted with the drop's operation, or
// ignored where nothing would be taken. None, the event ignored, when the
// model went meanwhile.
std::optional<DropRules::Decision> move(QDragMoveEvent &event, const std::optional<Entry> &folder,
                                        const QPointer<BrowserModel> &model);

// A drop over `folder`: the spring-loaded folder stops and the drop is
// performed; the event is accepted with the operation judged (a copy where
// none was judged but something was taken), or ignored.
void drop(QDropEvent &event, const std::optional<Entry> &folder, BrowserModel &model);

// The drag left: no hint (when a model is left), no spring-loaded folder.
void leave(BrowserModel *model);

} // namespace ViewDrops

} // namespace vantorell
