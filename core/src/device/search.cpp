// Whole-phone search by name: a depth-first walk over the cached listings with
// one folder budget for the whole call.
#include <string>
#include <vector>

#include "device/device.hpp"
#include "device/visited.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

namespace qx::device {

namespace {

// The most folders one search lists, all storages together.
constexpr uint64_t FOLDER_BUDGET = 20'000;

// Folders that are reported when they match but never searched inside.
bool searched_inside(const Entry& e) { return e.is_folder && !e.name.starts_with('.') && e.name != "Android"; }

} // namespace

Result<std::vector<Entry>> Device::search(std::optional<uint32_t> storage_id, std::string_view query, size_t limit,
                                          const transfer::Control& control) const {
    const std::string needle = text::to_lower(text::trim(query));
    std::vector<Entry> matches;
    if (needle.empty()) return matches;

    std::vector<uint32_t> storage_ids;
    if (storage_id) {
        storage_ids.push_back(*storage_id);
    } else {
        for (const Storage& s : QX_TRY(storages())) storage_ids.push_back(s.id);
    }

    uint64_t folders_listed = 0;
    // A folder the phone lists a second time is neither reported again nor searched again.
    VisitedFolders visited;
    for (uint32_t id : storage_ids) {
        std::vector<Entry> stack{QX_TRY(stat(id, "/"))};
        visited.mark(stack.back());
        while (!stack.empty()) {
            const Entry folder = std::move(stack.back());
            stack.pop_back();
            QX_CHECK(control.check_cancelled());
            if (++folders_listed > FOLDER_BUDGET) return matches;
            const std::vector<Entry> listing = QX_TRY(children(folder.storage_id, folder.handle, folder.path));
            for (const Entry& child : listing) {
                if (child.is_folder && !visited.first_time(child)) continue;
                if (text::to_lower(child.name).find(needle) != std::string::npos) {
                    matches.push_back(child);
                    if (matches.size() >= limit) return matches;
                }
                if (searched_inside(child)) stack.push_back(child);
            }
        }
    }
    return matches;
}

} // namespace qx::device
