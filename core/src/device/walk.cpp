// Walking a phone folder tree to plan a copy to this computer.
#include "device/device.hpp"
#include "device/visited.hpp"
#include "transfer/names.hpp"

namespace qx::device {

Status Device::walk_into(const Entry& folder, const std::filesystem::path& local_folder,
                         const transfer::Control& control, std::vector<WalkFile>& files,
                         std::vector<std::filesystem::path>& folders) const {
    // Depth first without recursion, so that no nesting a phone reports can
    // use up the thread's stack: one frame per open folder, with its listing
    // and the next child to look at.
    struct Frame {
        std::vector<Entry> listing;
        size_t next = 0;
        std::filesystem::path local;
    };
    VisitedFolders visited(folder);
    QX_CHECK(control.check_cancelled());
    folders.push_back(local_folder);
    std::vector<Frame> stack;
    stack.push_back({QX_TRY(children(folder.storage_id, folder.handle, folder.path)), 0, local_folder});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.listing.size()) {
            stack.pop_back();
            continue;
        }
        const Entry child = top.listing[top.next++];
        if (!child.is_folder) {
            files.emplace_back(child, top.local);
            continue;
        }
        if (!visited.first_time(child)) continue;
        QX_CHECK(control.check_cancelled());
        std::filesystem::path local = top.local / transfer::local_name(child.name);
        folders.push_back(local);
        std::vector<Entry> listing = QX_TRY(children(child.storage_id, child.handle, child.path));
        stack.push_back({std::move(listing), 0, std::move(local)});
    }
    return {};
}

Result<std::vector<WalkFile>> Device::walk(const Entry& folder, const transfer::Control& control) const {
    std::vector<WalkFile> files;
    std::vector<std::filesystem::path> folders;
    QX_CHECK(walk_into(folder, {}, control, files, folders));
    return files;
}

} // namespace qx::device
