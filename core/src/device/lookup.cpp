// Entries by path: lookups, whole listings and pages.
#include "device/device.hpp"
#include "device/folder_load.hpp"
#include "device/path.hpp"

namespace qx::device {

using error::Error;

Result<Entry> Device::stat(uint32_t storage_id, std::string_view path) const {
    const std::vector<std::string> parts = components(path);
    // Each folder on the way is listed by the handle its parent's listing
    // gave, in that listing's session: a walk that meets a reset on the way
    // starts again from the root, once, as its path still names the place.
    const auto walk = [&]() -> Result<Entry> {
        Entry current = root_entry(storage_id);
        std::string so_far;
        for (const std::string& part : parts) {
            if (!current.is_folder) return fail(Error::not_found(curly_quoted(path)));
            const auto listing =
                QX_TRY(shared_children(storage_id, current.handle, current.path, nullptr, current.session));
            so_far += '/';
            so_far += part;
            const Entry* child = find_child(*listing, part);
            if (!child) return fail(Error::not_found(curly_quoted(so_far)));
            current = *child;
        }
        return current;
    };
    return session::again_after_reset(walk);
}

Result<Entry> Device::stat_object(uint32_t storage_id, std::string_view path, uint32_t handle) const {
    std::vector<std::string> parts = components(path);
    if (parts.empty()) {
        Entry root = QX_TRY(stat(storage_id, path));
        if (root.handle != handle) return fail(Error::not_found(curly_quoted(path)));
        return root;
    }
    const std::string name = std::move(parts.back());
    parts.pop_back();
    std::string folder_path;
    for (const std::string& part : parts) folder_path += "/" + part;
    if (folder_path.empty()) folder_path = "/";
    const Entry folder = QX_TRY(stat(storage_id, folder_path));
    if (!folder.is_folder) return fail(Error::not_found(curly_quoted(path)));
    const auto listing = QX_TRY(shared_children(storage_id, folder.handle, folder.path, nullptr, folder.session));
    // The name as a path component finds it (see find_child), so a name that
    // differs only in ASCII case still counts as the same place.
    for (const Entry& child : *listing)
        if (child.handle == handle && equal_ignoring_ascii_case(child.name, name)) return child;
    return fail(Error::not_found(curly_quoted(path)));
}

Result<Entry> Device::lookup(uint32_t storage_id, std::string_view path, std::optional<uint32_t> handle) const {
    if (handle) return stat_object(storage_id, path, *handle);
    return stat(storage_id, path);
}

namespace {

Error not_a_folder(std::string_view path) {
    return Error::invalid_argument(curly_quoted(path) + " is a file, not a folder");
}

} // namespace

Result<std::vector<Entry>> Device::list_once(uint32_t storage_id, std::string_view path) const {
    const Entry folder = QX_TRY(stat(storage_id, path));
    if (!folder.is_folder) return fail(not_a_folder(path));
    return children(storage_id, folder.handle, folder.path, folder.session);
}

Result<std::vector<Entry>> Device::list(uint32_t storage_id, std::string_view path) const {
    return session::again_after_reset([&] { return list_once(storage_id, path); });
}

Result<ListPage> Device::list_page(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit) const {
    return session::again_after_reset([&] { return list_page_once(storage_id, path, offset, limit); });
}

Result<ListPage> Device::list_page(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit,
                                   uint64_t& load) const {
    return session::again_after_reset([&] { return list_page_once(storage_id, path, offset, limit, &load); });
}

namespace {

// The entries at the load's positions [offset, offset + limit) from its
// folder's sorted listing, and its count of positions. Cache lock held.
ListPage load_page(const FolderLoad& load, const std::vector<Entry>& listing, uint64_t offset, uint64_t limit) {
    ListPage page;
    page.total = load.handles.size();
    if (offset >= page.total) return page;
    const size_t end = static_cast<size_t>(offset + std::min<uint64_t>(limit, page.total - offset));
    page.entries.reserve(end - static_cast<size_t>(offset));
    for (size_t p = static_cast<size_t>(offset); p < end; ++p)
        if (load.places[p] != PagedFolder::GONE) page.entries.push_back(listing[load.places[p]]);
    return page;
}

} // namespace

Result<ListPage> Device::list_page_once(uint32_t storage_id, std::string_view path, uint64_t offset, uint64_t limit,
                                        uint64_t* load) const {
    // The changes known so far are in the page, also while another reader
    // takes them in.
    take_in_changes();
    const Entry folder = QX_TRY(stat(storage_id, path));
    if (!folder.is_folder) return fail(not_a_folder(path));
    const FolderKey key{storage_id, folder.handle};
    // The load the page belongs to, where its caller follows one still kept.
    std::shared_ptr<FolderLoad> followed;
    if (load && *load != 0) {
        std::lock_guard lock(shared_->cache_lock);
        followed = kept_load(*shared_, *load, key);
    }
    // A load begins with its first page: a folder to be read again is read
    // now, and the load's later pages keep the places this one gives.
    if (offset == 0 && !followed) shared_->begin_listing(key);

    // A cached listing is shared, not copied: a page costs what its entries
    // cost. A folder read page by page keeps the phone's order. A reading
    // opened for a count on a phone whose property lists may serve is read
    // by the folder's property list (shared_children).
    std::shared_ptr<const std::vector<Entry>> full;
    std::shared_ptr<PagedFolder> paged;
    const auto reading = [&] {
        std::lock_guard lock(shared_->cache_lock);
        const auto it = shared_->paged_folders.find(key);
        return it != shared_->paged_folders.end() && it->second->read_by(reads_by_object())
                   ? it->second
                   : std::shared_ptr<PagedFolder>();
    };
    {
        std::lock_guard lock(shared_->cache_lock);
        if (auto it = shared_->paged_folders.find(key); it != shared_->paged_folders.end()) {
            if (it->second->read_by(reads_by_object())) paged = it->second;
        } else if (auto cached = shared_->children_cache.find(key); cached != shared_->children_cache.end()) {
            full = cached->second;
        }
    }
    if (!paged && !full && (folder.handle == ROOT_HANDLE || !reads_by_object())) {
        // A folder whose property lists don't answer is read object by
        // object, and only as far as the page asks: the first page of a
        // folder is not held up by all of its objects. Its pages, this one
        // too, keep the phone's order.
        std::shared_ptr<PagedFolder> unread;
        full = QX_TRY(shared_children(storage_id, folder.handle, folder.path, &unread, folder.session));
        if (unread) {
            paged = std::move(unread);
            full = nullptr;
        } else if (auto read = reading()) {
            paged = std::move(read);
            full = nullptr;
        }
    }

    ListPage page;
    if (full && load) {
        // A load followed by number takes its positions from the listing
        // as its first page found it.
        std::lock_guard lock(shared_->cache_lock);
        if (!followed) followed = begin_load(*shared_, key, *load, full);
        follow_folder(*shared_, *followed, full);
        page = load_page(*followed, *full, offset, limit);
        if (offset >= page.total || limit >= page.total - offset) end_load(*shared_, *load);
        return page;
    }
    if (full) {
        page.total = full->size();
        if (offset < full->size() && limit > 0) {
            const uint64_t end = offset + std::min<uint64_t>(limit, full->size() - offset);
            page.entries.assign(full->begin() + static_cast<ptrdiff_t>(offset),
                                full->begin() + static_cast<ptrdiff_t>(end));
        }
        return page;
    }

    // Read only the page: the folder's handles (once for all its pages), then
    // one object per handle of the page not read before.
    if (!paged) paged = QX_TRY(open_paged(key, folder.path));
    if (load) return paged_load_page(key, paged, folder.path, offset, limit, std::move(followed), *load);
    const size_t count = [&] {
        std::unique_lock lock(shared_->cache_lock);
        // A read from the start leaves out the positions of objects gone
        // since the folder was first read.
        if (offset == 0) paged->close_gaps();
        return paged->handles.size();
    }();
    if (offset >= count || limit == 0) {
        page.total = count;
        return page;
    }
    const size_t from = static_cast<size_t>(offset);
    const size_t to = from + static_cast<size_t>(std::min<uint64_t>(limit, count - offset));
    QX_CHECK(read_paged(key, paged, from, to, folder.path));
    std::unique_lock lock(shared_->cache_lock);
    shared_->object_read.wait(lock, [&] { return !paged->sorting(); });
    // Positions a change added meanwhile count too; a load that began since
    // may have closed gaps.
    page.total = paged->handles.size();
    const size_t end = std::min(to, paged->handles.size());
    page.entries.reserve(end > from ? end - from : 0);
    for (size_t i = from; i < end; ++i) {
        // An object gone meanwhile is left out (it still counts against the limit).
        if (paged->listing) {
            if (paged->order[i] != PagedFolder::GONE) page.entries.push_back((*paged->listing)[paged->order[i]]);
        } else if (paged->slots[i] == PagedFolder::Slot::Read) {
            page.entries.push_back(paged->entries[i]);
        }
    }
    return page;
}

} // namespace qx::device

namespace qx::device {

Result<ListPage> Device::paged_load_page(const FolderKey& key, const std::shared_ptr<PagedFolder>& paged,
                                         std::string_view folder_path, uint64_t offset, uint64_t limit,
                                         std::shared_ptr<FolderLoad> followed, uint64_t& number) const {
    using Slot = PagedFolder::Slot;
    for (;;) {
        // The objects of the load's page that no one has read yet, in runs
        // of places next to each other; none left makes the page.
        std::vector<std::pair<size_t, size_t>> unread;
        {
            std::unique_lock lock(shared_->cache_lock);
            shared_->object_read.wait(lock, [&] { return !paged->sorting(); });
            if (!followed) {
                // A load read from the start leaves out the positions of
                // objects gone since the folder was first read.
                if (offset == 0) paged->close_gaps();
                followed = begin_load(*shared_, key, number, paged);
            }
            follow_folder(*followed, paged);
            const FolderLoad& load = *followed;
            const uint64_t total = load.handles.size();
            const size_t end = offset >= total ? 0 : static_cast<size_t>(offset + std::min(limit, total - offset));
            for (size_t p = static_cast<size_t>(offset); p < end && !paged->listing; ++p) {
                const uint32_t at = load.places[p];
                if (at == PagedFolder::GONE || (paged->slots[at] != Slot::Unread && paged->slots[at] != Slot::Reading))
                    continue;
                if (!unread.empty() && unread.back().second == at)
                    ++unread.back().second;
                else
                    unread.emplace_back(at, at + 1);
            }
            if (unread.empty()) {
                ListPage page;
                page.total = total;
                page.entries.reserve(end > offset ? end - static_cast<size_t>(offset) : 0);
                for (size_t p = static_cast<size_t>(offset); p < end; ++p) {
                    // An object gone meanwhile is left out (its position
                    // still counts against the limit).
                    const uint32_t at = load.places[p];
                    if (at == PagedFolder::GONE) continue;
                    if (paged->listing) {
                        if (paged->order[at] != PagedFolder::GONE)
                            page.entries.push_back((*paged->listing)[paged->order[at]]);
                    } else if (paged->slots[at] == Slot::Read) {
                        page.entries.push_back(paged->entries[at]);
                    }
                }
                if (offset >= total || limit >= total - offset) end_load(*shared_, number);
                return page;
            }
        }
        for (const auto& [from, to] : unread) QX_CHECK(read_paged(key, paged, from, to, folder_path));
    }
}

} // namespace qx::device
