/*
 * Turns a drag that ends on the window into one call of the model's edits().move(). The entries of
 * a drag may be out of date, so each one is first read again through PhoneIO, one after another,
 * and the fresh records are collected. The model is held by a QPointer because the window can
 * close during a read; it is checked again before it is used.
 */
#include "model/browser/DroppedItems.h"

#include "bridge/PhoneDevice.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/PhoneIO.h"

#include <optional>

namespace vantorell {

Task<void> moveDroppedItems(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone,
                            std::vector<Entry> items, std::uint32_t storage, QString folder, bool copy) {
  std::vector<Entry> kept;
  kept.reserve(items.size());
  for (const Entry &item : items) {
    // Checked before each read: once the model is gone or another phone is open, the whole drop
    // ends and nothing is moved.
    if (!model || model->phoneCenter().phone() != phone)
      co_return;
    const std::shared_ptr<PhoneDevice> device = phone->device;
    const std::uint32_t from = item.storageId;
    const QString path = item.path;
    const std::uint32_t handle = item.handle;
    auto read = [device, from, path, handle] { return device->statObject(from, path, handle); };
    try {
      QCoro::Task<Entry> reading = PhoneIO::run(read);
      Entry current = co_await reading;
      if (current.storageId == item.storageId && current.handle == item.handle)
        kept.push_back(std::move(current));
    } catch (...) {
      // Gone or unreadable: left out without a message.
    }
  }
  if (!model || model->phoneCenter().phone() != phone)
    co_return;
  model->edits().move(kept, storage, folder, copy);
}

Task<void> placeDraggedItems(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone,
                             QList<DraggedEntry> items, std::uint32_t storage, QString folder) {
  std::vector<Entry> records;
  records.reserve(std::size_t(items.size()));
  // One item from another storage makes the whole drop a copy: items of storages 1 and 2 dropped
  // on 2 give copy = true for both.
  bool copy = false;
  for (const DraggedEntry &item : items)
    if (item.storage != storage)
      copy = true;
  const std::shared_ptr<PhoneDevice> device = phone->device;
  for (const DraggedEntry &item : items) {
    const std::uint32_t from = item.storage;
    const QString path = item.path;
    // The dragged object itself where the drag names its handle: its folder
    // may hold another of the same name.
    const std::optional<std::uint32_t> handle = item.handle;
    auto read = [device, from, path, handle] {
      return handle ? device->statObject(from, path, *handle) : device->stat(from, path);
    };
    try {
      QCoro::Task<Entry> reading = PhoneIO::run(read);
      Entry record = co_await reading;
      records.push_back(std::move(record));
    } catch (...) {
      // Gone or unreadable: left out.
    }
  }
  if (!model)
    co_return;
  model->edits().move(records, storage, folder, copy);
}

} // namespace vantorell
