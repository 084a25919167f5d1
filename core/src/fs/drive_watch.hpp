// The drive a job writes to on this computer, and its troubles told in the
// user's words. A job that writes into a folder remembers the file system the
// folder lay on when the job began; should that drive be unplugged or
// unmounted (even lazily, leaving the bare mount-point folder of the
// computer's own disk in its place), or should a share stop answering, the
// job stops and says so, naming the drive, rather than writing elsewhere or
// calling the folder deleted.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace qx::fs {

// The mount points of /proc/self/mountinfo (octal escapes decoded); empty when
// it can't be read. Reading it touches none of the drives.
std::set<std::filesystem::path> mount_points();

// The name a user knows the drive of `folder` by: the last component of the
// nearest mount point above it; none for the computer's own disk (a folder on
// none of the system's own mount points, is_system_mount_point). Asks no
// drive anything.
std::optional<std::string> drive_name(const std::filesystem::path& folder);

// Whether a mount point is one of those where the computer's own disk is
// usually split: "/", "/home", "/usr", "/var", "/tmp", "/boot", "/opt",
// "/srv" and "/root". A folder on any other mount point lies on a drive of
// its own (a second disk, a stick, a share).
bool is_system_mount_point(const std::filesystem::path& point);

// Whether an error number of a call on a folder or file of this computer tells
// of trouble with the drive itself (input/output error, a share that timed
// out or went away, a drive mounted read-only, a quota used up) rather than
// with one file.
bool is_drive_errno(int err);

// The error that stops a job writing into `folder` on a drive error `err`, in
// the user's words: what happened to the drive, by its name, and what to do,
// ending with `again` (as in "back up again"). A full disk or quota keeps the
// Destination reason "disk_full"; the others have the reason "drive_error".
// `name` is the drive's name when known already (drive_name of the folder
// otherwise).
error::Error drive_error(const std::filesystem::path& folder, int err, std::string_view again,
                         const std::optional<std::string>& name = std::nullopt);

// The error for a destination whose drive is no longer the one the job began
// on (reason "destination_missing"): "“T7” was disconnected. Connect it, then
// import again."
error::Error drive_gone(const std::filesystem::path& folder, std::string_view again,
                        const std::optional<std::string>& name = std::nullopt);

class DriveWatch {
  public:
    enum class State {
        there,       // the folder, on the drive the job began on
        folder_gone, // the drive answers, the folder's name is gone from it
        drive_gone,  // another file system (or none) answers at the folder's place
        failing,     // the drive answers with an error (`err`)
    };
    struct Check {
        State state = State::there;
        int err = 0;
    };

    // Remembers the drive of `folder`, or of its nearest existing folder above
    // when it does not exist yet, and its name. Calls go through the file
    // layer.
    explicit DriveWatch(std::filesystem::path folder);

    // How the folder is now. A folder not yet made counts as there while its
    // nearest existing folder above lies on the drive; once seen, it counts
    // as gone when it goes. Not to be called from two threads at once.
    Check check() const;

    // None while the folder is there; else the error that stops the job, in
    // the words above (`missing` for a folder that is really gone).
    std::optional<error::Error> trouble(std::string_view again, const error::Error& missing) const;

    const std::filesystem::path& folder() const { return folder_; }
    // The drive's name as the job began (drive_name).
    const std::optional<std::string>& name() const { return name_; }

  private:
    std::filesystem::path folder_;
    std::optional<dev_t> device_;
    // Whether the folder was there once: from then on, its going counts.
    // (A copy looks from two threads: the read's and the closing steps'.)
    mutable std::atomic<bool> existed_ = false;
    std::optional<std::string> name_;
};

} // namespace qx::fs
