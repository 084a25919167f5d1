// What a download or upload did, file by file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace qx::transfer {

enum class Outcome : uint8_t {
    Copied,   // written under its own name; the name was free
    Resumed,  // completed from a partial file of an earlier attempt
    Replaced, // an existing file was overwritten
    Renamed,  // written under a new name because the name was taken (keep_both)
    Skipped,  // the name was taken and the rule was skip; nothing written
};

// "copied", "resumed", "replaced", "renamed", "skipped".
const char* outcome_name(Outcome o);

struct FileResult {
    std::string source;      // a phone path for downloads, a local path for uploads
    std::string destination; // the final local path for downloads, the phone path for uploads
    uint64_t bytes = 0;      // the whole file as copied; 0 when skipped
    Outcome outcome = Outcome::Copied;
    // Uploads: the source's own name when the phone name differs from it.
    std::optional<std::string> original_name;
    bool removed = false; // the source was removed afterwards
    // Downloads: the phone file's date (0: none) where the phone told another
    // size or date as the copy began than the listing the copy was planned
    // from (a file it was still writing when listed); the copy goes by the
    // later word. Not part of the report's JSON.
    std::optional<int64_t> source_modified;

    nlohmann::json to_json() const;
    bool operator==(const FileResult&) const = default;
};

struct FileFailure {
    std::string source;
    nlohmann::json error; // the error's JSON form

    static FileFailure of(std::string source, const error::Error& e) { return {std::move(source), e.to_json()}; }
    nlohmann::json to_json() const;
    bool operator==(const FileFailure&) const = default;
};

struct TransferReport {
    std::vector<FileResult> files;   // in the order the files were handled
    std::vector<FileFailure> failed; // in the same order
    uint64_t bytes = 0;              // the sum of the bytes of `files`

    // Appends a handled file and adds its bytes.
    void add(FileResult result);
    void add_failure(std::string source, const error::Error& e);

    // A dynamic value: {"bytes":…,"failed":[…],"files":[…]}, every object's
    // members in ascending order of their names.
    nlohmann::json to_json() const;
    bool operator==(const TransferReport&) const = default;
};

} // namespace qx::transfer
