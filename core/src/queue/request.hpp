// Job requests: what a client hands to a job queue to start a download, an
// upload, an import of new media or a backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backup/options.hpp"
#include "import/options.hpp"
#include "transfer/options.hpp"
#include "json/reader.hpp"

namespace qx::queue {

enum class JobKind : uint8_t { Download, Upload, Import, Backup };

// "download", "upload", "import", "backup".
const char* kind_name(JobKind kind);

struct DownloadRequest {
    uint32_t storage_id = 0;
    std::vector<std::string> paths; // phone paths of files and folders
    std::string destination;        // the local folder to copy into
    transfer::TransferOptions options;
    // The object handle of each path, in the order of `paths`, when the client
    // has them: a folder may hold several objects of one name, and a path
    // alone names only the first. Absent (or null) names every item by its
    // path; a null element names that one item by its path.
    std::optional<std::vector<std::optional<uint32_t>>> handles = std::nullopt;
    // The storage of each path, in the order of `paths`, for a copy whose
    // items lie on several storages; absent (or null): every path lies on
    // `storage_id`.
    std::optional<std::vector<uint32_t>> storage_ids = std::nullopt;

    uint32_t storage_of(size_t k) const {
        return storage_ids && k < storage_ids->size() ? (*storage_ids)[k] : storage_id;
    }

    bool operator==(const DownloadRequest&) const = default;
};

struct UploadRequest {
    std::vector<std::string> sources; // local paths of files and folders
    uint32_t storage_id = 0;
    std::string destination; // the phone folder to copy into
    transfer::TransferOptions options;
    // The journal file of the sends under way (see TransferOptions::journal);
    // empty: none.
    std::string journal = {};

    bool operator==(const UploadRequest&) const = default;
};

struct ImportRequest {
    std::string state_file;  // the import history
    std::string destination; // the local folder that receives the media
    import::ImportOptions options;

    bool operator==(const ImportRequest&) const = default;
};

struct BackupRequest {
    std::string destination; // the backup folder
    backup::BackupOptions options;

    bool operator==(const BackupRequest&) const = default;
};

struct JobRequest {
    std::variant<DownloadRequest, UploadRequest, ImportRequest, BackupRequest> value;

    JobKind kind() const { return static_cast<JobKind>(value.index()); }

    // An object tagged by its member "type" (anywhere among the members) with
    // the fields of that kind, or the array [kind, fields in declared order…].
    // Unknown members are skipped; a member given twice, a missing required
    // member and a value of the wrong type are refused.
    static json::Read<JobRequest> from_json(const json::Value& v);
    // The whole text must be one JSON value.
    static json::Read<JobRequest> parse(std::string_view text);

    bool operator==(const JobRequest&) const = default;
};

} // namespace qx::queue
