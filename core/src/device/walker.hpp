// The one depth-first walk over phone folders that every walk of the core
// (the copy's, the tree, the search, the import scan and the backup) goes
// through. A phone may list a folder inside itself or below one of its own
// folders: the walk meets each folder once, and leaves a folder met before out
// of the listing it hands on, so that no walk runs without end. Pending
// folders live on the heap, so that no nesting a phone reports uses up the
// thread's stack.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/entry.hpp"
#include "error/error.hpp"

namespace qx::device {

// A folder's entries as the listing cache keeps them.
using Listing = std::shared_ptr<const std::vector<Entry>>;

struct FolderWalk {
    // Reads a folder's entries; none leaves the folder out of the walk (it
    // could not be listed, and the caller took note). An error ends the walk.
    std::function<Result<std::optional<Listing>>(const Entry& folder)> list;
    // Sees a listed folder's entries, the folders met before in this walk left
    // out, and appends to `enter` the subfolders to walk, in their order: each
    // with everything below it before the next. Answers false to end the walk
    // at once.
    std::function<Result<bool>(const Entry& folder, const std::vector<Entry>& entries, std::vector<Entry>& enter)>
        listed;
    // Called, when given, as the walk is done with a listed folder and
    // everything below it.
    std::function<Status(const Entry& folder)> left;
};

// Walks from each start folder in turn; the start folders count as met.
Status walk_folders(const std::vector<Entry>& starts, const FolderWalk& walk);

} // namespace qx::device
