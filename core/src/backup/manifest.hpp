// The backup manifest ".vantorell/manifest.json": which phone a backup folder
// belongs to, which phone storage is kept in which subfolder, and the most
// recent runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace qx::backup {

// Members the reader does not know, kept so that they are written back.
using Extra = std::map<std::string, nlohmann::json>;

struct ManifestDevice {
    std::string key; // the phone key: manufacturer|model|serial
    std::string serial;
    std::string name;
    Extra extra;

    bool operator==(const ManifestDevice&) const = default;
};

struct ManifestStorage {
    uint32_t id = 0;
    std::string description;
    std::string volume_label;
    std::string folder; // one plain path component directly inside the backup folder
    Extra extra;
    // A memory card's capacity in bytes, which tells it from another card
    // put in the same slot; 0 where it isn't known (a storage that can't be
    // swapped, a manifest written before). Written as "capacity" after
    // "volume_label" when not 0.
    uint64_t capacity = 0;

    bool operator==(const ManifestStorage&) const = default;
};

struct RunFailure {
    uint32_t storage_id = 0;
    std::string path;
    nlohmann::json error; // the error object of the failure

    bool operator==(const RunFailure&) const = default;
};

struct Run {
    int64_t started = 0;
    int64_t finished = 0;
    std::string state; // "completed", "cancelled" or "stopped"
    uint64_t found = 0;
    uint64_t found_bytes = 0;
    uint64_t copied = 0;
    uint64_t copied_bytes = 0;
    uint64_t replaced = 0;
    uint64_t unchanged = 0;
    uint64_t missing = 0;
    uint64_t missing_bytes = 0;
    uint64_t failed_count = 0;
    std::vector<RunFailure> failed; // the first 500 failures
    std::optional<nlohmann::json> stopped;
    Extra extra;

    bool operator==(const Run&) const = default;
};

inline constexpr size_t max_run_failures = 500;
inline constexpr size_t max_runs = 20;

struct Manifest {
    uint32_t version = 1;
    std::string app;
    ManifestDevice device;
    int64_t created = 0;
    std::vector<ManifestStorage> storages;
    std::vector<Run> runs; // oldest first, at most 20
    Extra extra;

    bool operator==(const Manifest&) const = default;

    // Reads the manifest of a backup folder; none when the folder holds no
    // ".vantorell/manifest.json".
    static Result<std::optional<Manifest>> load(const std::filesystem::path& backup_folder);
    // Reads a manifest's text; `file` names it in the can't-be-read message.
    static Result<Manifest> parse(std::string_view text, const std::filesystem::path& file);

    // Writes the manifest over ".vantorell/manifest.json" (the hidden folder must
    // exist) through "manifest.json.tmp", flushed to disk before the rename.
    Status save(const std::filesystem::path& backup_folder) const;

    // The text save writes: pretty, two-space indentation, no final line feed.
    std::string to_text() const;
};

// <folder>/.vantorell/manifest.json
std::filesystem::path manifest_path(const std::filesystem::path& backup_folder);

} // namespace qx::backup
