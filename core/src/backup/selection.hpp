// The pure rules a backup applies while it walks the phone: what is never
// backed up, what a user rule covers, the parent of a phone path, and the name
// of a storage's subfolder.
#pragma once

#include <string>
#include <string_view>

#include "device/storage.hpp"

namespace qx::backup {

// Files no backup wants: trashed and pending media, part files of unfinished
// downloads, ".DS_Store" and "Thumbs.db" (in any letter case).
bool standard_file_excluded(std::string_view name);

// Folders never entered: /Android/obb and /Android/data at the top of a
// storage, and caches, trash and thumbnail folders at any depth.
bool standard_folder_excluded(std::string_view path, std::string_view name);

// Whether a recorded phone path falls under the standard exclusions: a folder
// on its way or its own name.
bool standard_path_excluded(std::string_view path);

// Whether the phone path is the folder or lies below it, ignoring letter case.
// The folder "/" (or an empty one) covers everything.
bool under(std::string_view path, std::string_view folder);

// The phone path of the folder that holds the path; "/" at the top.
std::string parent_of(std::string_view path);

// The name of a storage's subfolder in the backup, before it is made unique.
std::string storage_folder_name(const device::Storage& storage);

} // namespace qx::backup
