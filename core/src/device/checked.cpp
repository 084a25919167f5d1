// Listings checked against the phone before a job plans from them: a phone
// may add or remove files without a word (one that announces nothing, or a
// media database that missed an announcement), so a kept listing is only a
// hint of what a folder holds.
#include <algorithm>
#include <functional>

#include "device/device.hpp"
#include "device/path.hpp"
#include "logging/logging.hpp"

namespace qx::device {

using error::Error;

Result<std::shared_ptr<const std::vector<Entry>>>
Device::checked_children(uint32_t storage_id, uint32_t parent, std::string_view parent_path, uint64_t parent_session,
                         const std::function<Status(uint64_t)>& counted) const {
    const FolderKey key{storage_id, parent};
    const auto read = [&] { return shared_children(storage_id, parent, parent_path, nullptr, parent_session); };
    take_in_changes();
    // The objects this connection holds the folder to have: those of its kept
    // listing, or of its pages.
    std::optional<std::vector<uint32_t>> kept;
    {
        std::lock_guard lock(shared_->cache_lock);
        if (shared_->read_again.contains(key)) {
            // read anew by the listing itself
        } else if (auto it = shared_->children_cache.find(key); it != shared_->children_cache.end()) {
            kept.emplace();
            kept->reserve(it->second->size());
            for (const Entry& e : *it->second) kept->push_back(e.handle);
        } else if (auto p = shared_->paged_folders.find(key); p != shared_->paged_folders.end()) {
            const PagedFolder& paged = *p->second;
            kept.emplace();
            kept->reserve(paged.handles.size());
            for (size_t i = 0; i < paged.handles.size(); ++i)
                if (i >= paged.slots.size() || paged.slots[i] != PagedFolder::Slot::Gone)
                    kept->push_back(paged.handles[i]);
        }
    }
    // Nothing kept: the listing reads the phone as it is.
    if (!kept && !counted) return read();
    if (shared_->gone.load()) return fail(Error::disconnected());
    if (parent_session != 0 && parent != ROOT_HANDLE && parent_session != session_number())
        return fail(session::reset_refusal());
    // Nothing kept: the folder's reading is opened for the count, and the
    // listing reads it, from the handles the count asked for.
    if (!kept) {
        if (const auto paged = QX_TRY(reading_for_count(key, parent_path))) {
            const size_t objects = [&] {
                std::lock_guard lock(shared_->cache_lock);
                return paged->objects();
            }();
            QX_CHECK(counted(objects));
            return read();
        }
    }
    std::vector<uint32_t> now = QX_TRY(handles(storage_id, parent));
    std::erase(now, parent);
    if (counted) QX_CHECK(counted(now.size()));
    if (!kept) return read();
    std::ranges::sort(now);
    std::ranges::sort(*kept);
    if (now != *kept) {
        logging::info(std::string(parent_path.empty() ? "/" : parent_path) +
                      " holds other objects than its listing: read again");
        invalidate(storage_id, parent);
    }
    return read();
}

Result<Entry> Device::checked_stat(uint32_t storage_id, std::string_view path) const {
    auto found = stat(storage_id, path);
    if (found || !found.error().is(Error::Variant::NotFound)) return found;
    // A folder on the way may have come since its parent was listed: each
    // listing on the way is checked against the phone, and the path looked up
    // again.
    Entry folder = root_entry(storage_id);
    std::string so_far;
    for (const std::string& part : components(path)) {
        if (!folder.is_folder) break;
        so_far += '/';
        so_far += part;
        auto here = stat(storage_id, so_far);
        if (!here && here.error().is(Error::Variant::NotFound)) {
            QX_CHECK(checked_children(storage_id, folder.handle, folder.path, folder.session));
            here = stat(storage_id, so_far);
        }
        if (!here) break;
        folder = std::move(*here);
    }
    return stat(storage_id, path);
}

} // namespace qx::device
