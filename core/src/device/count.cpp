// The number of objects directly inside a folder: as many as what is kept
// of it holds, else as many as the phone lists.
#include <mutex>
#include <vector>

#include "device/device.hpp"
#include "device/path.hpp"

namespace qx::device {

Result<uint32_t> Device::count_items(uint32_t storage_id, std::string_view path) const {
    const Entry folder = QX_TRY(stat(storage_id, path));
    if (!folder.is_folder) return fail(error::Error::invalid_argument(curly_quoted(path) + " is a file, not a folder"));
    const FolderKey key{storage_id, folder.handle};
    take_in_changes();
    {
        std::lock_guard lock(shared_->cache_lock);
        if (!shared_->read_again.contains(key)) {
            if (auto it = shared_->children_cache.find(key); it != shared_->children_cache.end())
                return static_cast<uint32_t>(it->second->size());
            if (auto it = shared_->paged_folders.find(key); it != shared_->paged_folders.end())
                return static_cast<uint32_t>(it->second->objects());
        }
    }
    if (const auto paged = QX_TRY(reading_for_count(key, folder.path))) {
        std::lock_guard lock(shared_->cache_lock);
        return static_cast<uint32_t>(paged->objects());
    }
    std::vector<uint32_t> found = QX_TRY(handles(storage_id, folder.handle));
    // A folder is never its own child, whatever the phone lists.
    std::erase(found, folder.handle);
    return static_cast<uint32_t>(found.size());
}

} // namespace qx::device
