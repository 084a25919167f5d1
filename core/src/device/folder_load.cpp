// The loads of folders in pages that their callers follow by number.
#include "device/folder_load.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace qx::device {

namespace {

// Looks the load's positions up again in a folder of `count` places, the
// handle of each told by `handle_at`, and gives each object there that
// `present` tells and the load has no position for a new one at the end.
template <typename HandleAt, typename Present>
void look_up_again(FolderLoad& load, size_t count, HandleAt handle_at, Present present) {
    std::unordered_map<uint32_t, uint32_t> place;
    place.reserve(count);
    // A handle the folder holds twice keeps its first place, as try_emplace leaves an existing key
    // alone.
    for (size_t i = 0; i < count; ++i) place.try_emplace(handle_at(i), static_cast<uint32_t>(i));
    load.places.assign(load.handles.size(), PagedFolder::GONE);
    // Positions never move; only their places change. With load handles 7, 8, 9 and a folder now
    // holding 9, 7, 5, the places become 1, GONE, 0, and the loop below adds 5 as position 3 with
    // place 2.
    for (size_t p = 0; p < load.handles.size(); ++p) {
        const auto it = place.find(load.handles[p]);
        if (it == place.end()) continue;
        load.places[p] = it->second;
        // What is left in the map after this loop is what the load has no position for.
        place.erase(it);
    }
    for (size_t i = 0; i < count && !place.empty(); ++i) {
        const auto it = place.find(handle_at(i));
        // An object that isn't present stays in the map, so a later repeat of its handle is still
        // found; the index check keeps that repeat from getting a position.
        if (it == place.end() || it->second != i || !present(i)) continue;
        load.handles.push_back(it->first);
        load.places.push_back(it->second);
        place.erase(it);
    }
}

// Whether the load last looked at `source` at `version`.
bool looked_at(const FolderLoad& load, const void* source, uint64_t version) {
    // The load holds its source weakly: once the source is freed, lock() gives null, so a new one
    // at the same address isn't taken for it.
    return load.version == version && load.source.lock().get() == source;
}

} // namespace

std::shared_ptr<FolderLoad> kept_load(Shared& shared, uint64_t number, const FolderKey& key) {
    const auto it = shared.loads.find(number);
    // A number that belongs to another folder's load is refused before its use is counted.
    if (it == shared.loads.end() || it->second->key != key) return nullptr;
    it->second->used = ++shared.load_clock;
    return it->second;
}

std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       std::vector<uint32_t> handles, std::shared_ptr<const void> source,
                                       uint64_t version) {
    auto load = std::make_shared<FolderLoad>();
    load->key = key;
    load->places.resize(handles.size());
    // The places are filled before the handles are moved away, since their count is read here.
    for (size_t i = 0; i < handles.size(); ++i) load->places[i] = static_cast<uint32_t>(i);
    load->handles = std::move(handles);
    load->source = std::move(source);
    load->version = version;
    load->used = ++shared.load_clock;
    number = shared.next_load++;
    shared.loads.emplace(number, load);
    // Each call adds one load, so dropping one is enough. The new load has the highest clock value
    // and isn't the one picked while others are kept. Whoever still holds the dropped load can go
    // on using it.
    if (shared.loads.size() > Shared::MAX_LOADS) {
        const auto oldest =
            std::min_element(shared.loads.begin(), shared.loads.end(),
                             [](const auto& a, const auto& b) { return a.second->used < b.second->used; });
        shared.loads.erase(oldest);
    }
    return load;
}

std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       const std::shared_ptr<const std::vector<Entry>>& listing) {
    std::vector<uint32_t> handles;
    handles.reserve(listing->size());
    for (const Entry& e : *listing) handles.push_back(e.handle);
    return begin_load(shared, key, number, std::move(handles), listing, shared.listing_changes);
}

std::shared_ptr<FolderLoad> begin_load(Shared& shared, const FolderKey& key, uint64_t& number,
                                       const std::shared_ptr<PagedFolder>& paged) {
    // The handles are copied with their gone positions, so each index matches the reading's slots.
    return begin_load(shared, key, number, paged->handles, paged, paged->layout);
}

void follow_folder(Shared& shared, FolderLoad& load, const std::shared_ptr<const std::vector<Entry>>& listing) {
    if (looked_at(load, listing.get(), shared.listing_changes)) return;
    const std::vector<Entry>& entries = *listing;
    // A folder that went from its paged reading to a sorted listing comes here too, as the source
    // differs: positions stay, places follow the new order.
    look_up_again(
        load, entries.size(), [&](size_t i) { return entries[i].handle; }, [](size_t) { return true; });
    load.source = listing;
    load.version = shared.listing_changes;
}

void follow_folder(FolderLoad& load, const std::shared_ptr<PagedFolder>& paged) {
    if (looked_at(load, paged.get(), paged->layout)) return;
    // A position the load already has keeps its place even where the slot is Gone; only new
    // positions need a present object.
    look_up_again(
        load, paged->handles.size(), [&](size_t i) { return paged->handles[i]; },
        [&](size_t i) { return paged->slots[i] != PagedFolder::Slot::Gone; });
    load.source = paged;
    load.version = paged->layout;
}

// Erasing a number no longer kept does nothing.
void end_load(Shared& shared, uint64_t number) { shared.loads.erase(number); }

} // namespace qx::device
