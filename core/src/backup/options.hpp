// The options of a backup job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace qx::backup {

// A folder or file the user left out: the path and everything below it.
struct ExcludeRule {
    uint32_t storage_id = 0;
    std::string path;

    // An object with both members or the array [storage_id, path].
    static json::Read<ExcludeRule> from_json(const json::Value& v);

    bool operator==(const ExcludeRule&) const = default;
};

struct BackupOptions {
    // The storages to back up; none backs up every storage of the phone.
    std::optional<std::vector<uint32_t>> storages;
    std::vector<ExcludeRule> exclude;
    // Leave out the files and folders no backup wants (caches, trash, part files).
    bool standard_exclusions = true;
    // Only look and count what a backup would do.
    bool scan_only = false;
    // Keep the previous copy of a changed file under "Older versions".
    bool keep_replaced = true;
    // The phone name to record; none lets the run choose.
    std::optional<std::string> name;

    // Reads the options object of a backup request (or the array of its six
    // values in declared order): members may be left out, unknown ones are
    // skipped, a member given twice is refused.
    static json::Read<BackupOptions> from_json(const json::Value& v);

    bool operator==(const BackupOptions&) const = default;
};

} // namespace qx::backup
