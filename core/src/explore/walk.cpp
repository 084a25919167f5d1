// Walking a phone folder tree to plan a copy to this computer.
#include <set>

#include "device/device.hpp"
#include "logging/logging.hpp"
#include "transfer/names.hpp"

namespace qx::device {

namespace {

using Visited = std::set<std::pair<uint32_t, uint32_t>>;

Status walk_folder(const Device& device, const Entry& folder, const std::filesystem::path& local_folder,
                   const transfer::Control& control, std::vector<WalkFile>& files,
                   std::vector<std::filesystem::path>& folders, Visited& visited) {
    QX_CHECK(control.check_cancelled());
    folders.push_back(local_folder);
    const std::vector<Entry> listing = QX_TRY(device.children(folder.storage_id, folder.handle, folder.path));
    for (const Entry& child : listing) {
        if (!child.is_folder) {
            files.emplace_back(child, local_folder);
            continue;
        }
        if (!visited.insert({child.storage_id, child.handle}).second) {
            // The phone lists this folder a second time (inside itself or below
            // one of its own folders): walking it again would never end.
            logging::warn("skipping " + child.path + ": the phone lists this folder twice");
            continue;
        }
        QX_CHECK(walk_folder(device, child, local_folder / transfer::local_name(child.name), control, files, folders,
                             visited));
    }
    return {};
}

}  // namespace

Status Device::walk_into(const Entry& folder, const std::filesystem::path& local_folder,
                         const transfer::Control& control, std::vector<WalkFile>& files,
                         std::vector<std::filesystem::path>& folders) const {
    Visited visited{{folder.storage_id, folder.handle}};
    return walk_folder(*this, folder, local_folder, control, files, folders, visited);
}

Result<std::vector<WalkFile>> Device::walk(const Entry& folder, const transfer::Control& control) const {
    std::vector<WalkFile> files;
    std::vector<std::filesystem::path> folders;
    QX_CHECK(walk_into(folder, {}, control, files, folders));
    return files;
}

}  // namespace qx::device
