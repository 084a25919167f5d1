/*
 * Tells whether the drive a job writes to is still the one it began on, and turns its troubles
 * into messages for the user. Names come from the mount table alone, by picking the deepest mount
 * point above a folder. DriveWatch stores the device number and name at the start; check later
 * compares device numbers through the file layer, and trouble maps the resulting state to an error
 * built by drive_gone or drive_error. Both take the stored name, since a drive that was unmounted
 * is no longer in the table.
 */
#include "fs/drive_watch.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "fs/file_layer.hpp"

namespace qx::fs {

namespace fsys = std::filesystem;
using error::Error;

namespace {

// The absolute, lexically normal form of a path, without asking any drive.
fsys::path plain_absolute(const fsys::path& p) {
    std::error_code ec;
    fsys::path abs = p.is_absolute() ? p : fsys::absolute(p, ec);
    // If the current folder can't be determined, the path is used as given.
    if (ec) abs = p;
    abs = abs.lexically_normal();
    // Normalising keeps a trailing slash, which would count as an extra empty component:
    // "/media/T7/" becomes "/media/T7". The root has no relative part and stays "/".
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    return abs;
}

// Whether `p` is `root` or lies below it, comparing whole components.
bool at_or_below(const fsys::path& p, const fsys::path& root) {
    // By components, "/mnt/T70/photos" is not below "/mnt/T7", though its text begins the same
    // way.
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

// "“T7”", or the computer's own disk.
std::string subject(const std::optional<std::string>& name) {
    return name ? "\u201C" + *name + "\u201D" : std::string("This computer's disk");
}

} // namespace

std::set<fsys::path> mount_points() {
    std::set<fsys::path> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        size_t pos = 0;
        // Each round steps past one space, so after four rounds `pos` is at the mount point. In
        // "36 35 98:0 / /mnt/T7 rw" that is "/mnt/T7". A line with fewer fields is skipped.
        for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
            pos = line.find(' ', pos);
            if (pos != std::string::npos) ++pos;
        }
        if (pos == std::string::npos) continue;
        const size_t end = line.find(' ', pos);
        const std::string raw = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Fields are separated by spaces, so a space within a path is written as an octal
            // escape. Limiting the first digit to 3 keeps the value within a byte, as \377 is 255.
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '3' && raw[i + 2] >= '0' &&
                raw[i + 2] <= '7' && raw[i + 3] >= '0' && raw[i + 3] <= '7') {
                // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
                point.push_back(
                    static_cast<char>((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0')));
                i += 3;
            } else {
                point.push_back(raw[i]);
            }
        }
        if (!point.empty()) points.insert(fsys::path(point));
    }
    return points;
}

std::optional<std::string> drive_name(const fsys::path& folder) {
    const fsys::path path = plain_absolute(folder);
    fsys::path nearest;
    size_t depth = 0;
    for (const fsys::path& point : mount_points()) {
        const size_t d = static_cast<size_t>(std::distance(point.begin(), point.end()));
        // The root is passed over because it has no relative part. Of the others above the folder,
        // the one with the most components wins: "/media/u/T7" counts 4 and beats "/media" with 2.
        if (point.has_relative_path() && d > depth && at_or_below(path, point)) {
            nearest = point;
            depth = d;
        }
    }
    // The system test is applied to the nearest mount point, not while searching. A folder on a
    // stick mounted below "/home" is therefore named after the stick, and one directly on "/home"
    // has no name.
    if (nearest.empty() || nearest.filename().empty() || is_system_mount_point(nearest)) return std::nullopt;
    return nearest.filename().string();
}

bool is_system_mount_point(const fsys::path& point) {
    static const fsys::path system[] = {"/", "/home", "/usr", "/var", "/tmp", "/boot", "/opt", "/srv", "/root"};
    const fsys::path plain = plain_absolute(point);
    for (const fsys::path& p : system)
        if (plain == p) return true;
    return false;
}

namespace {

// The errors of a drive or share that is no longer there to answer.
bool is_gone_errno(int err) {
    switch (err) {
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ESTALE:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return true;
    default: return false;
    }
}

} // namespace

// Adds the errors of a drive that is still present but failing, full or read-only to those of one
// that is gone.
bool is_drive_errno(int err) {
    switch (err) {
    case EIO:
    case ETIMEDOUT:
    case EROFS:
    case EDQUOT:
    case ENOSPC: return true;
    default: return is_gone_errno(err);
    }
}

namespace {

// Whether the drive of `folder` (or of its nearest existing folder above)
// can only be read now.
bool now_read_only(const fsys::path& folder) {
    for (fsys::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        // The first folder that exists decides, so a destination not yet created is judged by the
        // drive it would be made on.
        if (file_layer().stat(at.c_str(), &st, true) == 0) return file_layer().read_only(at.c_str());
        // The parent of "/" is "/" itself, so the walk would not end without this.
        if (at == at.parent_path()) break;
    }
    return false;
}

} // namespace

Error drive_error(const fsys::path& folder, int err, std::string_view again, const std::optional<std::string>& name) {
    // A drive whose journal aborted answers the call that met the error
    // with an input/output error, and is read-only from then on: what it is
    // now is what the user can act on.
    if (err == EIO && now_read_only(folder)) err = EROFS;
    const std::string drive = subject(name ? name : drive_name(folder));
    const std::string then = ", then " + std::string(again) + ".";
    switch (err) {
    case ENOSPC: return Error::destination(drive + " is full. Free up space" + then, "disk_full");
    case EDQUOT:
        // A drive's name begins with a quotation mark, so "This" at the start means the computer's
        // own disk, whose wording needs a small letter in mid-sentence.
        return Error::destination("Your share of " + (drive.starts_with("This") ? "this computer's disk" : drive) +
                                      " is used up. Free up space" + then,
                                  "disk_full");
    case EIO:
        return Error::destination(drive +
                                      " couldn't be read or written (an input/output error). Check the drive "
                                      "or its network connection" +
                                      then,
                                  "drive_error");
    case ETIMEDOUT:
        return Error::destination(drive + " didn't answer in time. Check the drive or its network connection" + then,
                                  "drive_error");
    case EROFS:
        return Error::destination(drive + " can only be read now. Make it writable or choose another folder" + then,
                                  "drive_error");
    default:
        if (is_gone_errno(err))
            return Error::destination(drive + " isn't connected any more. Connect it" + then, "drive_error");
        return Error::destination(drive + " failed: " + error::os_error_words(err) + ". Check the drive" + then,
                                  "drive_error");
    }
}

Error drive_gone(const fsys::path& folder, std::string_view again, const std::optional<std::string>& known) {
    const auto name = known ? known : drive_name(folder);
    // Without a drive name the message falls back on the folder's last component, as in "The drive
    // of “Backups”".
    const std::string drive =
        name ? "\u201C" + *name + "\u201D" : "The drive of \u201C" + folder.filename().string() + "\u201D";
    return Error::destination(drive + " was disconnected. Connect it, then " + std::string(again) + ".",
                              "destination_missing");
}

// name_ is computed from folder_, as the parameter has been moved from by then. This relies on
// folder_ being declared before name_.
DriveWatch::DriveWatch(fsys::path folder) : folder_(std::move(folder)), name_(drive_name(folder_)) {
    struct stat st {};
    for (fsys::path at = folder_;; at = at.parent_path()) {
        if (file_layer().stat(at.c_str(), &st, true) == 0) {
            // When the folder doesn't exist yet, this is the device of the nearest one above, and
            // existed_ stays false.
            device_ = st.st_dev;
            existed_ = at == folder_;
            return;
        }
        if (at == at.parent_path() || at.empty()) return;
    }
}

DriveWatch::Check DriveWatch::check() const {
    struct stat st {};
    if (file_layer().stat(folder_.c_str(), &st, true) == 0) {
        // Compared before the folder's type: whatever now answers at this path on another device
        // says nothing about the job's folder. With no device remembered, the comparison is
        // skipped.
        if (device_ && st.st_dev != *device_) return {State::drive_gone, 0};
        if (!S_ISDIR(st.st_mode)) return {State::folder_gone, 0};
        existed_ = true;
        return {State::there, 0};
    }
    // Any error but a missing name or parent means the lookup itself failed, so nothing can be
    // concluded about the folder.
    if (errno != ENOENT && errno != ENOTDIR) return {State::failing, errno};
    // Gone: from the drive, or with the drive? The nearest folder above that
    // answers tells.
    for (fsys::path at = folder_.parent_path(); !at.empty(); at = at.parent_path()) {
        if (file_layer().stat(at.c_str(), &st, true) == 0) {
            // If the mount point vanished along with the drive, the nearest folder left lies on
            // another device, which tells a lost drive from a deleted folder.
            if (device_ && st.st_dev != *device_) return {State::drive_gone, 0};
            // A folder that was never seen is still to be made, so its absence is no trouble.
            return {existed_ ? State::folder_gone : State::there, 0};
        }
        if (errno != ENOENT && errno != ENOTDIR) return {State::failing, errno};
        if (at == at.parent_path()) break;
    }
    return {State::folder_gone, 0};
}

std::optional<Error> DriveWatch::trouble(std::string_view again, const Error& missing) const {
    // One look supplies both the state and the error number, so the two belong together.
    const Check now = check();
    switch (now.state) {
    case State::there: return std::nullopt;
    case State::folder_gone: return missing;
    case State::drive_gone: return drive_gone(folder_, again, name_);
    case State::failing: return drive_error(folder_, now.err, again, name_);
    }
    return std::nullopt;
}

} // namespace qx::fs
