// Files replaced in one step: the new content goes to a temporary file beside
// the target, which is then renamed over it, so a reader sees the old file or
// the new one and never a half-written one. Failures are the converted
// operating-system errors (a full disk gives the destination error "disk_full").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace qx::fs {

enum class Sync : uint8_t {
    Flush,   // force the temporary file to the disk before the rename, and the folder after it
    NoFlush, // leave it to the system
};

// Replaces `target` with `bytes` through a new hidden file with a unique name
// in the same folder, flushed before and after the rename. On failure the
// target keeps its old content and the temporary file is removed. The new
// file gets `mode` before the process's file-creation mask.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Sync sync = Sync::Flush,
                    unsigned mode = 0666);

// Replaces `target` with `bytes` through the named temporary file `temp`
// (created, or truncated when it exists). On failure the target keeps its old
// content and the temporary file is left where it is.
Status write_via(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes,
                 Sync sync = Sync::Flush);

// The path with its extension replaced by `extension` (given without the
// leading dot), or with it added when the name has none:
// imports.json with "json.tmp" gives imports.json.tmp, state gives state.json.tmp.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// Creates the folder and every missing folder above it (0777 before the
// process's file-creation mask). An existing folder is no error.
Status create_dirs(const std::filesystem::path& dir);

// The whole content of a file, or none when it does not exist.
Result<std::optional<std::string>> read_if_exists(const std::filesystem::path& path);

// Writes all bytes to an open file, going on after interruptions and short writes.
Status write_all(int fd, std::string_view bytes);

// Flushes an open file to the disk.
Status sync_file(int fd);

} // namespace qx::fs
