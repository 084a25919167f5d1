/*
 * Decides by name and path alone what a backup leaves out and where things go, without touching
 * the phone. Names are lowercased before they are compared. The check of a whole path reuses the
 * folder rule for each folder on the way and the file rule for the last name, so a walk and a
 * recorded path get the same answer.
 */
#include "backup/selection.hpp"

#include <array>
#include <string>
#include <vector>

#include "text/case.hpp"
#include "text/space.hpp"
#include "transfer/names.hpp"

namespace qx::backup {

namespace {

constexpr std::array<std::string_view, 11> excluded_folder_names = {
    "cache",
    ".cache",
    ".trash",
    ".thumbs",
    ".recycle",
    "lost.dir",
    ".thumbnails",
    ".recyclebin",
    "$recycle.bin",
    ".android_secure",
    "system volume information",
};

} // namespace

bool standard_file_excluded(std::string_view name) {
    const std::string lower = text::to_lower(name);
    const std::string_view n = lower;
    return n.starts_with(".trashed-") || n.starts_with(".pending-") || n.ends_with(".qxpart") || n == ".ds_store" ||
           n == "thumbs.db";
}

bool standard_folder_excluded(std::string_view path, std::string_view name) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::string lower_path = text::to_lower(path);
    // Compared whole, so "/Android/data/" matches once its slash is cut, while
    // "/DCIM/Android/data" doesn't.
    if (lower_path == "/android/obb" || lower_path == "/android/data") return true;
    const std::string lower = text::to_lower(name);
    for (std::string_view excluded : excluded_folder_names)
        if (lower == excluded) return true;
    // Catches trash folders with a suffix, such as ".Trash-1000".
    return std::string_view(lower).starts_with(".trash-");
}

bool standard_path_excluded(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // A trailing slash leaves start equal to the size; that last round finds an empty part, which
    // is skipped.
    while (start <= p.size()) {
        const size_t slash = p.find('/', start);
        const size_t end = slash == std::string_view::npos ? p.size() : slash;
        if (end > start) parts.push_back(p.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.empty()) return false;
    std::string built;
    // For "/DCIM/.thumbnails/a.jpg" the folders "/DCIM" and "/DCIM/.thumbnails" are tested, and
    // the second excludes it; the last part is only ever tested as a file.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        built += "/";
        built += parts[i];
        if (standard_folder_excluded(built, parts[i])) return true;
    }
    return standard_file_excluded(parts.back());
}

bool under(std::string_view path, std::string_view folder) {
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return true;
    const std::string f = "/" + text::to_lower(folder);
    const std::string p = text::to_lower(path);
    // The slash after the prefix keeps "/dcim" from covering "/dcim2/a.jpg".
    return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/');
}

std::string parent_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string storage_folder_name(const device::Storage& storage) {
    const std::string_view trimmed = text::trim(storage.description);
    std::string name;
    // A removable storage keeps its description even when that contains "internal".
    if (storage.removable) {
        name = trimmed.empty() ? "SD card" : std::string(trimmed);
    } else if (trimmed.empty() || text::to_lower(trimmed).find("internal") != std::string::npos) {
        name = "Internal storage";
    } else {
        name = std::string(trimmed);
    }
    return transfer::local_name(name);
}

} // namespace qx::backup
