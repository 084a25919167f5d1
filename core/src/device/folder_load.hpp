// The loads of folders in pages that their callers follow by number
// (FolderLoad): begun, kept, brought up to date with the folder and ended.
// Every function here is called with the cache lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/device.hpp"

namespace qx::device {

// The load numbered `number`, where it is kept and loads the folder `key`
// (counted as used now); else none.
std::shared_ptr<FolderLoad> kept_load(Shared& shared, uint64_t number, const FolderKey& key);
// A load of the folder `key` whose positions are `handles`, each at its place
// of the same index in `source` (at `version`), kept under a new number,
// which `number` is given. The load used least lately goes beyond
// Shared::MAX_LOADS.
std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       std::vector<uint32_t> handles, std::shared_ptr<const void> source,
                                       uint64_t version);
// The load begun at the positions of the folder's sorted listing, or of its
// paged reading.
std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       const std::shared_ptr<const std::vector<Entry>>& listing);
std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       const std::shared_ptr<PagedFolder>& paged);
// Brings the load up to date with the folder's sorted listing, or with its
// paged reading: where that changed since the load last looked, each
// position's place is looked up again by its handle, and each object there
// that the load has no position for gets one after the others, in the
// folder's order.
void follow_folder(Shared& shared, FolderLoad& load, const std::shared_ptr<const std::vector<Entry>>& listing);
void follow_folder(FolderLoad& load, const std::shared_ptr<PagedFolder>& paged);
// The load goes (a page reached its end).
void end_load(Shared& shared, uint64_t number);

} // namespace qx::device
