// Reading the small local files the program keeps its own state in (the import
// history and the like). Such a file is read only when it is a regular file,
// without ever blocking on it, and only up to a size that a real one never
// reaches: a pipe, a device, a folder or an endless file in its place is
// damage the caller handles as it handles a file it cannot parse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/error.hpp"

namespace qx::fs {

struct SmallFile {
    enum class Outcome : uint8_t {
        Missing, // nothing at the path (a link to nothing counts as nothing)
        Read,    // `text` holds the whole file
        Damaged, // not a regular file, or larger than the limit; `problem` says which
    };
    Outcome outcome = Outcome::Missing;
    std::string text;
    std::string problem;
};

// Reads the file at `path`, following links. Fails only where the file cannot
// be opened or read for another reason (its permissions, a folder in its
// place): the converted operating-system error.
Result<SmallFile> read_small_file(const std::filesystem::path& path, uint64_t limit);

} // namespace qx::fs
