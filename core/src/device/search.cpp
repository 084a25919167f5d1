// Whole-phone search by name: a depth-first walk over the cached listings with
// one folder budget for the whole call.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "device/walker.hpp"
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
    std::vector<Entry> roots;
    for (uint32_t id : storage_ids) roots.push_back(QX_TRY(stat(id, "/")));

    uint64_t folders_listed = 0;
    FolderWalk walk;
    walk.list = [&](const Entry& folder) -> Result<std::optional<Listing>> {
        QX_CHECK(control.check_cancelled());
        // Past the budget, the folders left are not listed.
        if (++folders_listed > FOLDER_BUDGET) return std::optional<Listing>{};
        return std::optional<Listing>(
            QX_TRY(shared_children(folder.storage_id, folder.handle, folder.path, nullptr, folder.session)));
    };
    // A folder the phone lists a second time is neither reported again nor
    // searched again; the last subfolder is searched first.
    walk.listed = [&](const Entry&, const std::vector<Entry>& entries, std::vector<Entry>& enter) -> Result<bool> {
        for (const Entry& child : entries) {
            if (text::to_lower(child.name).find(needle) != std::string::npos) {
                matches.push_back(child);
                if (matches.size() >= limit) return false;
            }
            if (searched_inside(child)) enter.push_back(child);
        }
        std::reverse(enter.begin(), enter.end());
        return true;
    };
    QX_CHECK(walk_folders(roots, walk));
    return matches;
}

} // namespace qx::device
