#pragma once

#include "bridge/Entry.h"
#include "model/desktop/EntryPayload.h"
#include "task/Task.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorell {

class BrowserModel;
class ConnectedPhone;

// Reads each item dragged inside the phone again on `phone` and moves (or
// copies) those that are still the objects that were dragged into `folder` of
// `storage`, each read by its path and handle (its folder may hold another
// object of the same name). An item whose read fails, or that is no longer
// that object at that path (the file was replaced, or another phone is
// open), is left out.
Task<void> moveDroppedItems(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone,
                            std::vector<Entry> items, std::uint32_t storage, QString folder, bool copy);

// Reads each item dragged back onto the window on `phone`, one after another,
// and moves them into `folder` of `storage` (or copies them, when one lies on
// another storage). Items that no longer read are left out without a message.
Task<void> placeDraggedItems(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone,
                             QList<DraggedEntry> items, std::uint32_t storage, QString folder);

} // namespace vantorell
