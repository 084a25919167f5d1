// The file index ".vantorell/files.jsonl" of a backup folder: one line per file
// the backups have placed in the folder, keyed by its path inside the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/error.hpp"

namespace qx::backup {

// One file of the backup folder. The field names are the JSON keys.
struct FileRecord {
    uint32_t s = 0;           // storage id of the phone file
    std::string p;            // phone path, starting with "/"
    uint64_t z = 0;           // size in bytes
    int64_t m = 0;            // phone modification time, 0 when unknown
    std::string l;            // path inside the backup folder, relative to it
    int64_t t = 0;            // when the record was made
    std::optional<int64_t> x; // when the file was first found gone from the phone
    // The fingerprint of the copy's bytes (transfer::fingerprint_of), taken
    // when the copy was made; none in records made before fingerprints were
    // kept, and for copies the backup adopted without copying them.
    std::optional<std::string> h{};

    bool operator==(const FileRecord&) const = default;
};

// Records by their own `l`; the map has no order.
using FileIndex = std::unordered_map<std::string, FileRecord>;

// The index file of a backup folder: <folder>/.vantorell/files.jsonl.
std::filesystem::path files_path(const std::filesystem::path& backup_folder);

// Whether a local path read back from the index stays inside the backup folder:
// relative, not empty, every component a plain name (not empty, "." or ".."), no NUL.
bool is_safe_local_path(std::string_view l);

// One record as its compact line, line feed included.
std::string record_line(const FileRecord& record);

// One line of the index as a record; none for a bad line (malformed, incomplete,
// a wrong or out-of-range value, or a local path that leaves the backup folder).
std::optional<FileRecord> parse_record_line(std::string_view line);

// Reads the index; an absent file is an empty index. Bad lines are skipped and
// the last line for a local path wins.
Result<FileIndex> load_records(const std::filesystem::path& backup_folder);

// Gives the records of the files kept in a storage's folder (the first
// component of their local path) the number the phone gives that storage
// now: a phone may number its storages otherwise after a restart.
void follow_storage_number(FileIndex& records, std::string_view folder, uint32_t storage_id);

// Rewrites the index, sorted by local path in byte order, through a sibling
// temporary file that is flushed to disk before it replaces the index.
Status save_records(const std::filesystem::path& backup_folder, const FileIndex& records);

} // namespace qx::backup
