/*
 * Finds out by experiment how a folder's drive compares names, then uses the answer to match
 * names. DriveNames::of sets the two flags from probe files, key folds a name according to them,
 * and spelling_in compares keys against a folder's listing.
 */
#include "fs/drive_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "fs/file_layer.hpp"
#include "text/case.hpp"
#include "transfer/names.hpp"

namespace qx::fs {

std::string DriveNames::key(std::string_view name) const {
    std::string k = ignores_case ? text::to_lower(name) : std::string(name);
    return normalises ? transfer::composed(k) : k;
}

namespace {

// Whether a probe file made under `made` in the folder is found under `asked`.
bool found_as(const std::filesystem::path& folder, const std::string& made, const std::string& asked) {
    const std::filesystem::path probe = folder / made;
    // O_EXCL keeps the probe from touching an existing file. If it can't be made, the answer is
    // false, so the drive is taken to compare names exactly.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    struct stat st {};
    const bool found = file_layer().stat((folder / asked).c_str(), &st, false) == 0;
    (void)::unlink(probe.c_str());
    return found;
}

} // namespace

DriveNames DriveNames::of(const std::filesystem::path& folder) {
    static std::atomic<uint64_t> counter{0};
    const std::string stem = ".vantorell-names-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    DriveNames names;
    names.ignores_case = found_as(folder, stem + "-case", stem + "-CASE");
    // "é" composed (U+00E9), asked for as "e" and U+0301.
    names.normalises = found_as(folder, stem + "-\xC3\xA9", stem + "-e\xCC\x81");
    return names;
}

std::optional<std::string> spelling_in(const std::filesystem::path& folder, const std::string& name,
                                       const DriveNames& names) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return std::nullopt;
    const std::string want = names.key(name);
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        // The exact spelling wins even after a folded match: with "img.jpg" listed before
        // "IMG.jpg", asking for "IMG.jpg" first stores the former, then replaces it.
        if (n == name) {
            found = name;
            break;
        }
        // The name is copied because the entry's buffer may be overwritten by the next readdir.
        if (!found && names.folds() && names.key(n) == want) found = std::string(n);
    }
    ::closedir(d);
    return found;
}

} // namespace qx::fs
