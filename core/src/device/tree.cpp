// Everything below a folder, depth first, up to a limit.
#include <algorithm>
#include <vector>

#include "device/device.hpp"
#include "device/walker.hpp"

namespace qx::device {

Result<std::vector<Entry>> Device::tree(uint32_t storage_id, std::string_view path, size_t limit,
                                        const transfer::Control& control) const {
    Entry start = QX_TRY(stat(storage_id, path));
    if (!start.is_folder) return std::vector<Entry>{std::move(start)};
    std::vector<Entry> result;
    FolderWalk walk;
    walk.list = [&](const Entry& folder) -> Result<std::optional<Listing>> {
        QX_CHECK(control.check_cancelled());
        return std::optional<Listing>(
            QX_TRY(shared_children(folder.storage_id, folder.handle, folder.path, nullptr, folder.session)));
    };
    // Each folder's children, then the tree of its last subfolder first: a
    // folder the phone lists a second time is left out with everything below it.
    walk.listed = [&](const Entry&, const std::vector<Entry>& entries, std::vector<Entry>& enter) -> Result<bool> {
        for (const Entry& child : entries) {
            if (child.is_folder) enter.push_back(child);
            result.push_back(child);
            if (result.size() >= limit) return false;
        }
        std::reverse(enter.begin(), enter.end());
        return true;
    };
    QX_CHECK(walk_folders({start}, walk));
    return result;
}

} // namespace qx::device
