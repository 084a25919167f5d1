// Keeping the cached listings up to date: the phone's object events and this
// program's own changes are placed in the listing of their folder, and a
// listing is dropped only where a change can't be placed.
#include <algorithm>

#include "device/device.hpp"
#include "device/path.hpp"
#include "text/case.hpp"

namespace qx::device {

using error::Error;

namespace {

constexpr size_t NOT_LISTED = SIZE_MAX;

size_t listed_at(const std::vector<Entry>& listing, uint32_t handle) {
    for (size_t i = 0; i < listing.size(); ++i)
        if (listing[i].handle == handle) return i;
    return NOT_LISTED;
}

// Where an entry goes in a sorted listing: after every entry that sorts
// before it or the same (the order of sort_listing).
size_t sorted_position(const std::vector<Entry>& listing, const Entry& entry) {
    const std::string key = text::to_lower(entry.name);
    const auto after = std::upper_bound(listing.begin(), listing.end(), entry, [&](const Entry&, const Entry& e) {
        if (entry.is_folder != e.is_folder) return entry.is_folder;
        return key < text::to_lower(e.name);
    });
    return static_cast<size_t>(after - listing.begin());
}

// A folder's listing changes: a paged reading of it under way starts again
// (its readers store nothing), a finished one leaves its sorted listing to the
// children cache, whose pages follow that listing from now on. A reader asking
// for the folder's handles meanwhile stores nothing either. Cache lock held.
void leave_paged(Shared& s, const FolderKey& key) {
    if (s.handles_asked.contains(key)) s.stale_asks.insert(key);
    s.paged_folders.erase(key);
}

// Drops paged readings under way that hold the handle among their objects.
void restart_paged_holding(Shared& s, uint32_t handle) {
    std::erase_if(s.paged_folders, [&](const auto& kv) {
        const PagedFolder& p = *kv.second;
        return !p.listing && std::find(p.handles.begin(), p.handles.end(), handle) != p.handles.end();
    });
}

void store_listing(Shared& s, const FolderKey& key, std::vector<Entry> listing) {
    s.children_cache[key] = std::make_shared<const std::vector<Entry>>(std::move(listing));
}

// Removes the object from every listing that holds it; the entry it had in
// the first such listing. Cache lock held.
std::optional<Entry> take_out_object(Shared& s, uint32_t handle, const FolderKey* keep = nullptr) {
    std::optional<Entry> before;
    for (auto& [key, listing] : s.children_cache) {
        const size_t at = listed_at(*listing, handle);
        if (at == NOT_LISTED) continue;
        if (!before) before = (*listing)[at];
        if (keep && key == *keep) continue;
        std::vector<Entry> rest = *listing;
        rest.erase(rest.begin() + static_cast<ptrdiff_t>(at));
        listing = std::make_shared<const std::vector<Entry>>(std::move(rest));
        leave_paged(s, key);
    }
    restart_paged_holding(s, handle);
    return before;
}

void drop_folder_listing(Shared& s, uint32_t handle) {
    for (auto it = s.children_cache.begin(); it != s.children_cache.end();)
        it = it->first.second == handle ? s.children_cache.erase(it) : std::next(it);
    std::erase_if(s.paged_folders, [&](const auto& kv) { return kv.first.second == handle; });
    std::erase_if(s.listing_paths, [&](const auto& kv) { return kv.first.second == handle; });
}

void drop_every_listing(Shared& s) {
    s.children_cache.clear();
    s.paged_folders.clear();
    s.listing_paths.clear();
    s.pending_changes.clear();
    ++s.generation;
}

void remove_object(Shared& s, uint32_t handle) {
    (void)take_out_object(s, handle);
    drop_folder_listing(s, handle);
}

// Places the object in the listing of its folder, and takes it out of any
// other. A folder that moved or was renamed takes the paths below it along:
// every listing is dropped then. Cache lock held.
void place_object(Shared& s, Entry entry) {
    const FolderKey key{entry.storage_id, entry.parent};
    const std::optional<Entry> before = take_out_object(s, entry.handle, &key);
    if (entry.is_folder) {
        const bool own_listing = std::any_of(s.children_cache.begin(), s.children_cache.end(),
                                             [&](const auto& kv) { return kv.first.second == entry.handle; });
        const bool moved = before && (before->name != entry.name || before->parent != entry.parent ||
                                      before->storage_id != entry.storage_id);
        if (moved || (!before && own_listing)) {
            drop_every_listing(s);
            return;
        }
    }
    leave_paged(s, key);
    const auto cached = s.children_cache.find(key);
    const auto path = s.listing_paths.find(key);
    if (cached == s.children_cache.end()) return;
    if (path == s.listing_paths.end()) {
        s.children_cache.erase(cached);
        return;
    }
    entry.path = join(path->second, entry.name);
    std::vector<Entry> listing = *cached->second;
    if (const size_t at = listed_at(listing, entry.handle); at != NOT_LISTED)
        listing.erase(listing.begin() + static_cast<ptrdiff_t>(at));
    const size_t at = sorted_position(listing, entry);
    listing.insert(listing.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
    store_listing(s, key, std::move(listing));
}

} // namespace

void Shared::note_change(ListingChange change) {
    std::lock_guard lock(cache_lock);
    pending_changes.push_back(std::move(change));
}

void Shared::note_event(const DeviceEvent& event) {
    if (const auto* added = std::get_if<ObjectAdded>(&event)) {
        note_change({ListingChange::Kind::Place, added->handle, std::nullopt});
    } else if (const auto* changed = std::get_if<ObjectChanged>(&event)) {
        note_change({ListingChange::Kind::Place, changed->handle, std::nullopt});
    } else if (const auto* removed = std::get_if<ObjectRemoved>(&event)) {
        note_change({ListingChange::Kind::Remove, removed->handle, std::nullopt});
    } else if (std::holds_alternative<StorageAdded>(event) || std::holds_alternative<StorageRemoved>(event)) {
        const uint32_t storage = std::holds_alternative<StorageAdded>(event)
                                     ? std::get<StorageAdded>(event).storage_id
                                     : std::get<StorageRemoved>(event).storage_id;
        std::lock_guard lock(cache_lock);
        for (auto it = children_cache.begin(); it != children_cache.end();)
            it = it->first.first == storage ? children_cache.erase(it) : std::next(it);
        std::erase_if(paged_folders, [&](const auto& kv) { return kv.first.first == storage; });
        std::erase_if(listing_paths, [&](const auto& kv) { return kv.first.first == storage; });
        ++generation;
    } else if (std::holds_alternative<Other>(event)) {
        // An event this program can't read may have changed anything.
        forget_listings();
    }
    // Free space, device properties and the loss of the phone change no listing.
}

void Shared::forget_listing(const FolderKey& key) {
    std::lock_guard lock(cache_lock);
    children_cache.erase(key);
    paged_folders.erase(key);
    listing_paths.erase(key);
    if (handles_asked.contains(key)) stale_asks.insert(key);
    ++generation;
}

void Shared::forget_listings() {
    std::lock_guard lock(cache_lock);
    drop_every_listing(*this);
}

void Device::invalidate(uint32_t storage_id, uint32_t parent) const { shared_->forget_listing({storage_id, parent}); }

void Device::invalidate_all() const { shared_->forget_listings(); }

Status Device::forget_folder(uint32_t storage_id, std::string_view path) const {
    auto folder = stat(storage_id, path);
    if (!folder) {
        if (!folder.error().is(Error::Variant::NotFound)) return fail(std::move(folder.error()));
        invalidate_all();
        return {};
    }
    invalidate(storage_id, folder->handle);
    return {};
}

void Device::take_in_changes() const {
    {
        std::lock_guard lock(shared_->cache_lock);
        if (shared_->pending_changes.empty()) return;
    }
    // One at a time, and never beside a whole read, which stores its listing
    // first and leaves the changes made meanwhile to be placed in it.
    std::lock_guard reading(shared_->listing_lock);
    for (;;) {
        std::vector<ListingChange> changes;
        bool cached = false;
        {
            std::lock_guard lock(shared_->cache_lock);
            changes.swap(shared_->pending_changes);
            cached =
                !shared_->children_cache.empty() || !shared_->paged_folders.empty() || !shared_->handles_asked.empty();
        }
        if (changes.empty()) return;
        if (!cached) continue; // nothing to bring up to date
        for (ListingChange& change : changes) {
            if (change.kind == ListingChange::Kind::Remove) {
                std::lock_guard lock(shared_->cache_lock);
                remove_object(*shared_, change.handle);
                continue;
            }
            std::optional<Entry> entry = std::move(change.entry);
            if (!entry) {
                auto read = object(change.handle);
                std::lock_guard lock(shared_->cache_lock);
                if (read) {
                    place_object(*shared_, std::move(*read));
                } else if (read.error().is(Error::Variant::NotFound)) {
                    remove_object(*shared_, change.handle); // gone again already
                } else {
                    drop_every_listing(*shared_); // nowhere known to place it
                }
                continue;
            }
            std::lock_guard lock(shared_->cache_lock);
            place_object(*shared_, std::move(*entry));
        }
    }
}

void Device::apply_change(ListingChange change) const {
    shared_->note_change(std::move(change));
    take_in_changes();
}

} // namespace qx::device
