// Walking a phone folder tree to plan a copy to this computer.
#include <utility>

#include "device/device.hpp"
#include "device/walker.hpp"
#include "transfer/names.hpp"

namespace qx::device {

Status Device::walk_into(const Entry& folder, const std::filesystem::path& local_folder,
                         const transfer::Control& control, std::vector<WalkFile>& files,
                         std::vector<std::filesystem::path>& folders) const {
    // Each open folder's local folder and files: a folder's files follow
    // everything below its subfolders, as its listing puts folders first.
    struct Open {
        std::filesystem::path local;
        std::vector<Entry> files;
    };
    std::vector<Open> open;
    std::filesystem::path listing_local;
    FolderWalk walk;
    walk.list = [&](const Entry& f) -> Result<std::optional<Listing>> {
        QX_CHECK(control.check_cancelled());
        listing_local = open.empty() ? local_folder : open.back().local / transfer::local_name(f.name);
        folders.push_back(listing_local);
        return std::optional<Listing>(QX_TRY(shared_children(f.storage_id, f.handle, f.path, nullptr, f.session)));
    };
    walk.listed = [&](const Entry&, const std::vector<Entry>& entries, std::vector<Entry>& enter) -> Result<bool> {
        Open here{std::move(listing_local), {}};
        for (const Entry& child : entries) (child.is_folder ? enter : here.files).push_back(child);
        open.push_back(std::move(here));
        return true;
    };
    walk.left = [&](const Entry&) -> Status {
        Open done = std::move(open.back());
        open.pop_back();
        for (Entry& file : done.files) files.emplace_back(std::move(file), done.local);
        return {};
    };
    return walk_folders({folder}, walk);
}

Result<std::vector<WalkFile>> Device::walk(const Entry& folder, const transfer::Control& control) const {
    std::vector<WalkFile> files;
    std::vector<std::filesystem::path> folders;
    QX_CHECK(walk_into(folder, {}, control, files, folders));
    return files;
}

} // namespace qx::device
