// What the backup run needs of the folder it writes into and of the clock: the
// error for a vanished backup folder, the text for a full disk, the sweep of
// stale part files, the day that names a folder of older versions, and now.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace qx::backup {

// The Destination error (reason "destination_missing") for a backup folder that
// was moved, deleted or disconnected, naming the folder's last component.
error::Error destination_missing(const std::filesystem::path& folder);

// Where external volumes are mounted and how to tell a mount point.
struct VolumeProbe {
    // Folders under which removable volumes are mounted.
    std::vector<std::filesystem::path> roots;
    // Whether a folder is a mount point.
    std::function<bool(const std::filesystem::path&)> is_mount_point;

    // /Volumes, /media, /run/media and /mnt, with mount points from /proc/self/mountinfo.
    static VolumeProbe system();
};

// "{volume} is full" when the folder lies on a volume mounted below one of the
// probe's roots, or on a drive mounted anywhere else but the computer's own
// mount points (fs::is_system_mount_point), else "This computer's disk is full".
std::string disk_full_message(const std::filesystem::path& folder, const VolumeProbe& probe);
std::string disk_full_message(const std::filesystem::path& folder);

// The first of the components of `relative` (a path inside `folder`, "/"
// between components) that is a symbolic link, as the path inside `folder` up
// to and including it; none when none is. The search ends at the first
// component that does not exist.
std::optional<std::string> link_inside(const std::filesystem::path& folder, std::string_view relative);

// The failure of an item whose place in the backup folder is taken by a link
// (`inside`, as link_inside gives it): a backup never writes through links.
error::Error link_in_backup(std::string_view inside);

// What a backup folder is, as the backup run keeps it: the folder itself
// (its drive and its number there) and its owner.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;

    bool operator==(const FolderIdentity&) const = default;
};

// The backup folder as it is now, looked at without following a link at its
// own name (through the file layer): none when nothing is there yet (or it
// can't be looked at); the
// refusal of a folder that is a link to another place, or that belongs to
// another user of this computer, whom it names. A backup never writes into
// either.
Result<std::optional<FolderIdentity>> backup_folder_identity(const std::filesystem::path& folder);

// Whether the backup folder is still the one `known` tells: none while it is
// (or while nothing is at its name: its going is told elsewhere); else the
// error that stops the run before it writes anything more, naming what took
// the folder's place (a link, another user's folder, another folder).
std::optional<error::Error> folder_replaced(const std::filesystem::path& folder, const FolderIdentity& known);

// The name a user of this computer goes by: the full name the account gives,
// else its login name, else "user" and the number.
std::string user_name(uid_t user);

// Whether a file name is that of a part file of an unfinished download:
// it begins with "." and its extension is exactly "qxpart".
bool is_part_file_name(std::string_view name);

// Deletes, below the folder, every part file whose full path is not in `keep`.
// Symbolic links are not followed. Whatever cannot be listed or deleted stays.
void remove_stale_parts(const std::filesystem::path& folder, const std::set<std::filesystem::path>& keep);

// The local calendar day of a moment as YYYY-MM-DD (UTC when the local offset is unknown).
std::string local_day(int64_t time);

// Whole seconds since 1970-01-01 00:00 UTC; 0 for a clock set before 1970.
int64_t now();

} // namespace qx::backup
