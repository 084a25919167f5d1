// Walking a phone folder tree to plan a copy to this computer.
#include "device/device.hpp"
#include "explore/visited.hpp"
#include "transfer/names.hpp"

namespace qx::device {

namespace {

// Goes depth first, in the order of the listing: a subfolder's files come between the files listed
// before and after it. An error returns at once and leaves in both lists what was gathered so far.
Status walk_folder(const Device& device, const Entry& folder, const std::filesystem::path& local_folder,
                   const transfer::Control& control, std::vector<WalkFile>& files,
                   std::vector<std::filesystem::path>& folders, explore::VisitedFolders& visited) {
    QX_CHECK(control.check_cancelled());
    // Noted before the listing is read, so a parent precedes its subfolders and an empty folder is
    // planned too.
    folders.push_back(local_folder);
    const std::vector<Entry> listing = QX_TRY(device.children(folder.storage_id, folder.handle, folder.path));
    for (const Entry& child : listing) {
        if (!child.is_folder) {
            files.emplace_back(child, local_folder);
            continue;
        }
        if (!visited.first_time(child)) continue;
        QX_CHECK(walk_folder(device, child, local_folder / transfer::local_name(child.name), control, files, folders,
                             visited));
    }
    return {};
}

}  // namespace

Status Device::walk_into(const Entry& folder, const std::filesystem::path& local_folder,
                         const transfer::Control& control, std::vector<WalkFile>& files,
                         std::vector<std::filesystem::path>& folders) const {
    // The start folder counts as met, so a listing that holds it again further down doesn't
    // restart the walk.
    explore::VisitedFolders visited(folder);
    return walk_folder(*this, folder, local_folder, control, files, folders, visited);
}

Result<std::vector<WalkFile>> Device::walk(const Entry& folder, const transfer::Control& control) const {
    std::vector<WalkFile> files;
    std::vector<std::filesystem::path> folders;
    // With an empty local folder the paths come out relative to the start: its own files get an
    // empty path, those of a subfolder just that folder's local name.
    QX_CHECK(walk_into(folder, {}, control, files, folders));
    return files;
}

}  // namespace qx::device
