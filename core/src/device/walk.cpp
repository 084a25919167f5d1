// Walking a phone folder tree to plan a copy to this computer.
#include <utility>

#include "device/device.hpp"
#include "device/memory_room.hpp"
#include "device/path.hpp"
#include "device/walker.hpp"
#include "text/number.hpp"
#include "transfer/names.hpp"

namespace qx::device {

namespace {

// The words for a copy whose plan would not fit in the memory this program
// may use: the folder `folder` of `objects` objects is too big by itself, or
// (`alone` false) it is one too many.
error::Error too_big_to_copy(const Entry& folder, uint64_t objects, bool alone) {
    const std::string within =
        " Vantorell can copy at once within the memory it may use (" + text::grouped(memory_limit() >> 20) + " MB).";
    if (!alone)
        return error::Error::invalid_argument("The items chosen hold more files than" + within +
                                              " Copy fewer items at a time.");
    return error::Error::invalid_argument(
        (folder.name.empty() ? std::string("The storage") : curly_quoted(folder.name)) + " holds " +
        text::grouped(objects) + " items, more than" + within + " Copy the folders inside it one at a time.");
}

} // namespace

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
    // The plan keeps within the memory this program may use: each folder's
    // objects are counted before any of them is read, and a plan that would
    // outgrow that room is refused with a sentence rather than read until the
    // system stops the program.
    const uint64_t room = copy_plan_room();
    uint64_t planned = files.size();
    FolderWalk walk;
    walk.list = [&](const Entry& f) -> Result<std::optional<Listing>> {
        QX_CHECK(control.check_cancelled());
        listing_local = open.empty() ? local_folder : open.back().local / transfer::local_name(f.name);
        folders.push_back(listing_local);
        const auto fits = [&](uint64_t objects) -> Status {
            if (planned + objects > room) return fail(too_big_to_copy(f, objects, objects > room));
            planned += objects;
            return {};
        };
        return std::optional<Listing>(QX_TRY(checked_children(f.storage_id, f.handle, f.path, f.session, fits)));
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
