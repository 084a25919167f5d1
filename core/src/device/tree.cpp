// Everything below a folder, depth first, up to a limit.
#include <vector>

#include "device/device.hpp"
#include "device/visited.hpp"

namespace qx::device {

Result<std::vector<Entry>> Device::tree(uint32_t storage_id, std::string_view path, size_t limit,
                                        const transfer::Control& control) const {
    Entry start = QX_TRY(stat(storage_id, path));
    if (!start.is_folder) return std::vector<Entry>{std::move(start)};
    std::vector<Entry> result;
    // A folder the phone lists a second time is left out with everything below it.
    VisitedFolders visited(start);
    std::vector<Entry> stack{std::move(start)};
    while (!stack.empty()) {
        const Entry folder = std::move(stack.back());
        stack.pop_back();
        QX_CHECK(control.check_cancelled());
        const std::vector<Entry> listing = QX_TRY(children(folder.storage_id, folder.handle, folder.path));
        for (const Entry& child : listing) {
            if (child.is_folder) {
                if (!visited.first_time(child)) continue;
                stack.push_back(child);
            }
            result.push_back(child);
            if (result.size() >= limit) return result;
        }
    }
    return result;
}

} // namespace qx::device
