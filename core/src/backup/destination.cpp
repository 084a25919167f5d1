/*
 * Examines the folder a backup writes into and words the failures met there, and also cleans out
 * unfinished part files and gives the run its clock and calendar day. Nothing is kept here between
 * calls: the identity taken by backup_folder_identity is held by the caller and handed back to
 * folder_replaced, which looks at the folder again through the same own_name_path, so both judge
 * the name itself and not a link's target. Folder names and inner paths pass through lossy_utf8
 * before they enter a message, since a path may hold arbitrary bytes. The disk-full text depends
 * on a VolumeProbe, which can be passed in or built from the running system.
 */
#include "backup/destination.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

#include "fs/drive_watch.hpp"
#include "fs/file_layer.hpp"
#include "text/space.hpp"

namespace qx::backup {

namespace fs = std::filesystem;

namespace {

// The text of a path, with every byte sequence that is not UTF-8 shown as U+FFFD.
std::string lossy_utf8(std::string_view in) {
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // Lead bytes 0x80 to 0xC1 and 0xF5 upward match no branch, so each is replaced by itself
        // and reading resumes at the next byte.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // The narrowed second byte rejects overlong forms after 0xE0 and the surrogates U+D800
            // to U+DFFF after 0xED.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            // After 0xF0 this rejects overlong forms, and after 0xF4 code points above U+10FFFF.
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix; an incomplete sequence becomes one U+FFFD.
        size_t taken = 1;
        bool complete = true;
        // The byte that breaks a sequence is not counted in `taken`, so it is read again as a
        // possible start. For E2 82 41, `taken` stops at 2, one U+FFFD is written and 41 comes out
        // as "A".
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= in.size()) {
                complete = false;
                break;
            }
            const auto b = static_cast<unsigned char>(in[i + k]);
            const unsigned char l = k == 1 ? lo : 0x80;
            const unsigned char h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete) {
            out.append(in.substr(i, taken));
        } else {
            out += replacement;
        }
        i += taken;
    }
    return out;
}

// The last component of a path as a user would name the folder: trailing
// separators and "." components are passed over; none for "/" or a path ending in "..".
std::optional<std::string> last_component(const fs::path& folder) {
    std::string text = folder.native();
    for (;;) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        if (text == "." || text == "/") return std::nullopt;
        // Only the dot goes, so the separator loop runs again: "/a/b/." becomes "/a/b/" and then
        // "/a/b", while "/." becomes "/" and yields none.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "/.") == 0) {
            text.resize(text.size() - 1);
            continue;
        }
        break;
    }
    const size_t slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "..") return std::nullopt;
    return name;
}

// A folder is a mount point when it lives on another device than its parent.
bool differs_from_parent(const fs::path& folder) {
    struct stat self {
    }, parent{};
    if (::stat(folder.c_str(), &self) != 0) return false;
    if (::stat((folder / "..").c_str(), &parent) != 0) return false;
    // Equal inodes on one device mean the folder is its own parent, which is how "/" is recognised
    // as a mount point.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// The absolute, lexically normal form of a path without a trailing separator.
fs::path normal_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
    if (ec) abs = p;
    abs = abs.lexically_normal();
    // Normalising keeps a trailing separator, as in "/a/b/", whose filename is then empty;
    // parent_path gives "/a/b". The root has no relative part and is left as "/".
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    return abs;
}

// Whether `p` lies strictly below `root`, comparing whole components.
bool strictly_below(const fs::path& p, const fs::path& root) {
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue; // a trailing separator of the root
        if (pi == p.end() || *pi != *ri) return false;
    }
    // Something must remain after the root's components, so "/media" is not below "/media";
    // "/media2" already failed the comparison above.
    return pi != p.end() && !pi->empty();
}

} // namespace

error::Error destination_missing(const fs::path& folder) {
    const std::string name = lossy_utf8(last_component(folder).value_or(folder.native()));
    return error::Error::destination("The backup folder \u201C" + name + "\u201D was moved, deleted or disconnected",
                                     "destination_missing");
}

VolumeProbe VolumeProbe::system() {
    VolumeProbe probe;
    probe.roots = {"/Volumes", "/media", "/run/media", "/mnt"};
    auto points = qx::fs::mount_points();
    if (points.empty()) {
        // An empty set of mount points would make every folder look unmounted, so the device
        // comparison stands in for it.
        probe.is_mount_point = differs_from_parent;
    } else {
        // The set is moved into the closure, which lets the probe be returned and copied without
        // depending on this call.
        probe.is_mount_point = [points = std::move(points)](const fs::path& p) { return points.count(p) > 0; };
    }
    return probe;
}

// Walks upward from the folder, so the nearest mount point wins. With "/media/u/stick/b" and a
// mount at "/media/u/stick", the walk tests "b", then "stick", and returns "stick is full".
std::string disk_full_message(const fs::path& folder, const VolumeProbe& probe) {
    const fs::path path = normal_absolute(folder);
    for (const auto& r : probe.roots) {
        const fs::path root = normal_absolute(r);
        if (!strictly_below(path, root)) continue;
        // The nearest mount point on the way up to the root is the volume that is full.
        for (fs::path at = path; strictly_below(at, root); at = at.parent_path()) {
            // The function may be unset in a probe built by hand, and calling an empty
            // std::function throws.
            if (probe.is_mount_point && probe.is_mount_point(at))
                return lossy_utf8(at.filename().native()) + " is full";
        }
    }
    // Elsewhere, a drive mounted on a folder of its own (a second disk in the
    // home folder, a share) is named too; the computer's own mount points are
    // its disk.
    if (probe.is_mount_point)
        for (fs::path at = path; at.has_relative_path(); at = at.parent_path()) {
            if (!probe.is_mount_point(at)) continue;
            // When the nearest mount point is one of the computer's own, the search ends here
            // instead of naming a drive further up.
            if (qx::fs::is_system_mount_point(at) || at.filename().empty()) break;
            return lossy_utf8(at.filename().native()) + " is full";
        }
    return "This computer's disk is full";
}

std::string disk_full_message(const fs::path& folder) { return disk_full_message(folder, VolumeProbe::system()); }

// Checks the path one component at a time, top down, and stops at the first link, so no lstat call
// passes through a link below `folder`. The folder's own name is not checked here. For "a//b/c"
// where "b" is a link, the result is "a/b".
std::optional<std::string> link_inside(const fs::path& folder, std::string_view relative) {
    std::string inside;
    fs::path at = folder;
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty()) continue;
        if (!inside.empty()) inside += '/';
        inside += part;
        // `part` holds no separator, so it can't be an absolute path, which would replace `at`
        // instead of extending it.
        at /= std::string(part);
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) return inside;
    }
    return std::nullopt;
}

error::Error link_in_backup(std::string_view inside) {
    return error::Error::io(
        "\u201C" + lossy_utf8(inside) +
        "\u201D in the backup folder is a link to another place; a backup never writes through links");
}

namespace {

// The folder's path without the separators (and "." components) at its end,
// which would have lstat follow a link at the folder's own name.
std::string own_name_path(const fs::path& folder) {
    std::string text = folder.native();
    for (;;) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        // Here the separator goes together with the dot, so "/b/link/./" ends as "/b/link". The
        // length test leaves "/." alone, which would otherwise become empty.
        if (text.size() > 2 && text.compare(text.size() - 2, 2, "/.") == 0) {
            text.resize(text.size() - 2);
            continue;
        }
        return text;
    }
}

std::string quoted_folder(const fs::path& folder) {
    return "\u201C" + lossy_utf8(last_component(folder).value_or(folder.native())) + "\u201D";
}

} // namespace

std::string user_name(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A failed lookup, including an entry too large for the buffer, falls back to the number just
    // as an unknown user does.
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return "user " + std::to_string(user);
    std::string full = found->pw_gecos ? std::string(found->pw_gecos) : std::string();
    // The account's full-name field can carry further details after commas, so only the part
    // before the first comma is used; without a comma the whole field stays.
    full = full.substr(0, full.find(','));
    return text::trim(full).empty() ? std::string(found->pw_name) : std::string(text::trim(full));
}

Result<std::optional<FolderIdentity>> backup_folder_identity(const fs::path& folder) {
    struct stat st {};
    // Nothing there yet, or a folder that can't be looked at: the calls
    // that write tell what they meet.
    if (qx::fs::file_layer().stat(own_name_path(folder).c_str(), &st, false) != 0)
        return std::optional<FolderIdentity>{};
    // Tested before the owner, because a link has an owner of its own that says nothing about the
    // folder it points to.
    if (S_ISLNK(st.st_mode))
        return fail(error::Error::invalid_argument(
            "The backup folder " + quoted_folder(folder) +
            " is a link to another place, and a backup never writes through links. Choose the folder itself, or "
            "another folder."));
    // The effective user is compared, as that is the one new files are created under.
    if (st.st_uid != ::geteuid())
        return fail(error::Error::invalid_argument("The folder " + quoted_folder(folder) +
                                                   " belongs to another user of this computer, " +
                                                   user_name(st.st_uid) + ". Choose another folder."));
    return std::optional<FolderIdentity>(FolderIdentity{st.st_dev, st.st_ino, st.st_uid});
}

// Needs the identity recorded earlier in the run. The tests go from link to owner to inode, so the
// message names the most telling change.
std::optional<error::Error> folder_replaced(const fs::path& folder, const FolderIdentity& known) {
    struct stat st {};
    if (qx::fs::file_layer().stat(own_name_path(folder).c_str(), &st, false) != 0) return std::nullopt;
    const std::string again = ", so the backup stopped and wrote nothing there. Put the backup folder back in its "
                              "place, then back up again.";
    if (S_ISLNK(st.st_mode))
        return error::Error::io("The backup folder " + quoted_folder(folder) +
                                " was replaced by a link to another place" + again);
    if (st.st_uid != known.owner)
        return error::Error::io("The backup folder " + quoted_folder(folder) +
                                " was replaced by a folder of another user of this computer, " + user_name(st.st_uid) +
                                again);
    // Inode numbers can be compared only within one device, so a different inode counts as a
    // replacement only when the device number is unchanged.
    if (st.st_dev == known.device && st.st_ino != known.inode)
        return error::Error::io("The backup folder " + quoted_folder(folder) + " was replaced by another folder" +
                                again);
    return std::nullopt;
}

bool is_part_file_name(std::string_view name) {
    if (name.empty() || name.front() != '.') return false;
    const size_t dot = name.rfind('.');
    // A leading dot guarantees that rfind finds one. ".photo.qxpart" matches, but ".qxpart" does
    // not, since its only dot is the first character.
    return dot != 0 && name.substr(dot + 1) == "qxpart";
}

// Walks the tree with a list of pending folders instead of recursion. `keep` is matched by path as
// spelled, so its entries must be built from the same `folder` value that is passed here.
void remove_stale_parts(const fs::path& folder, const std::set<fs::path>& keep) {
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code type_ec;
            // The entry's own type is read, so a link to a folder is not descended into; if its
            // name matches, the link is removed and not its target.
            const fs::file_status st = it->symlink_status(type_ec);
            if (type_ec || st.type() == fs::file_type::none || st.type() == fs::file_type::unknown) continue;
            const std::string name = it->path().filename().native();
            const fs::path full = dir / name;
            if (st.type() == fs::file_type::directory) {
                pending.push_back(full);
            } else if (is_part_file_name(name) && keep.count(full) == 0) {
                std::error_code rm_ec;
                fs::remove(full, rm_ec);
            }
        }
    }
}

namespace {

// Proleptic Gregorian year, month and day of a day number counted from 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Moves day zero to 0000-03-01. With years starting in March the leap day comes last, which
    // keeps the month arithmetic regular. Day 0 gives era 4, year 1969 of that count, day 306 of
    // it, then month 1, day 1, and the last line makes the year 1970.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down; `doe` then
    // stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

} // namespace

std::string local_day(int64_t time) {
    int64_t offset = 0;
    const auto t = static_cast<std::time_t>(time);
    std::tm tm{};
    // The offset is used only if the time survives conversion to time_t and localtime_r succeeds.
    // It counts seconds east of UTC: 82800 with an offset of 7200 gives 90000, which is
    // 1970-01-02.
    if (static_cast<int64_t>(t) == time && ::localtime_r(&t, &tm) != nullptr) offset = tm.tm_gmtoff;
    int64_t local = 0;
    // Near the limits of int64_t the sum could overflow, and the UTC value is used instead.
    if (__builtin_add_overflow(time, offset, &local)) local = time;
    int64_t day = local / 86400;
    // Rounds down for times before 1970: -1 divides to day 0 with remainder -1, so the day becomes
    // -1, 1969-12-31.
    if (local % 86400 < 0) --day;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(day, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

int64_t now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : secs;
}

} // namespace qx::backup
