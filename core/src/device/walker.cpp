#include "device/walker.hpp"

#include <utility>

#include "device/visited.hpp"

namespace qx::device {

namespace {

// The entries of a listing without the folders the walk met before (each
// folder met now counts as met from here on); the listing itself when it
// holds none of them.
const std::vector<Entry>& unmet(const std::vector<Entry>& all, VisitedFolders& visited, std::vector<Entry>& kept) {
    const std::vector<Entry>* out = &all;
    for (size_t i = 0; i < all.size(); ++i) {
        const Entry& e = all[i];
        const bool met = e.is_folder && !visited.first_time(e);
        if (met && out == &all) {
            kept.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(i));
            out = &kept;
        } else if (!met && out == &kept) {
            kept.push_back(e);
        }
    }
    return *out;
}

} // namespace

Status walk_folders(const std::vector<Entry>& starts, const FolderWalk& walk) {
    VisitedFolders visited;
    for (const Entry& start : starts) visited.mark(start);
    struct Frame {
        Entry folder;
        std::vector<Entry> enter;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    // Lists a folder and opens its frame; false ends the walk.
    auto open = [&](const Entry& folder) -> Result<bool> {
        const std::optional<Listing> listing = QX_TRY(walk.list(folder));
        if (!listing || !*listing) return true;
        std::vector<Entry> kept;
        Frame frame{folder, {}, 0};
        if (!QX_TRY(walk.listed(folder, unmet(**listing, visited, kept), frame.enter))) return false;
        stack.push_back(std::move(frame));
        return true;
    };
    for (const Entry& start : starts) {
        if (!QX_TRY(open(start))) return {};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.enter.size()) {
                const Entry done = std::move(top.folder);
                stack.pop_back();
                if (walk.left) QX_CHECK(walk.left(done));
                continue;
            }
            // Copied: opening the next folder may move the frames.
            const Entry next = top.enter[top.next++];
            if (!QX_TRY(open(next))) return {};
        }
    }
    return {};
}

} // namespace qx::device
