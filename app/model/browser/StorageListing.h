#pragma once

#include "bridge/Entry.h"
#include "task/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantorell {

class ConnectedPhone;

// Lists a storage of the open phone (blocking; runs on the phone's work
// queue).
using StorageLister = std::function<std::vector<Entry>(const ConnectedPhone &phone, std::uint32_t storage)>;

// The storage's top level.
StorageLister storageRootLister();

// Runs `lister` for `storage` on `phone`'s device on the phone's work queue;
// a failed listing throws.
Task<std::vector<Entry>> listStorage(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                     StorageLister lister);

} // namespace vantorell
