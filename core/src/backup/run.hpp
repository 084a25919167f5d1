// The backup of an opened phone into a folder on the Mac: the walk of the
// phone, the classification of every file against the file index and the
// folder, the files that left the phone, and (for a real run) the copy phase.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/file_index.hpp"
#include "backup/manifest.hpp"
#include "backup/options.hpp"
#include "backup/report.hpp"
#include "device/device.hpp"
#include "device/entry.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"

namespace qx::backup {

// One phone file the walk found.
struct Found {
    device::Entry entry;
    std::string folder;  // its folder inside the backup folder, relative to it
    std::string local;   // its own path inside the backup folder: its identity there
    bool excluded = false;
};

enum class ActionKind : uint8_t {
    New,        // no usable copy in the backup
    Changed,    // the copy in the backup is out of date
    Unchanged,  // the index and the local file agree with the phone
    Adopted,    // an unrecorded local file of the same size is taken into the index
};

struct Action {
    ActionKind kind = ActionKind::New;
    bool exists = false;  // a regular file lies at the file's local path
};

// Copies one phone file into a local folder (which exists) as the download loop
// does: through a resumable part file, replacing a file of the same name.
using Copier = std::function<Result<transfer::FileResult>(const device::Entry&, const std::filesystem::path&,
                                                          const transfer::TransferOptions&,
                                                          const transfer::Control&, transfer::Tracker&)>;

// What a run may have replaced, for tests and benchmarks. Empty members take
// the real behaviour.
struct Hooks {
    // The copy of one file; device::Device::download_file when empty.
    Copier copy;
    // The wait between two looks at a paused job's flags.
    transfer::Control::Sleep sleep;
    // Whether the destination ignores letter case; probed when none.
    std::optional<bool> ignores_case;
    // The size of the regular file at a local path (links followed), none
    // when there is none; the destination's own answer when empty. Lets a test
    // play a destination that ignores letter case on one that does not.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> local_size;
    // The clock of the run's times; backup::now when empty.
    std::function<int64_t()> now;
};

// Everything the walk and the classification hand over to the copy phase.
struct Plan {
    std::filesystem::path folder;
    BackupOptions options;
    Manifest manifest;
    FileIndex index;
    std::vector<std::pair<device::Storage, std::string>> storages;
    std::vector<std::pair<Found, Action>> copy;
    // A file refused for letter case, with the local path that came first.
    std::vector<std::pair<Found, std::string>> clashes;
    BackupReport report;
    int64_t started = 0;
    int64_t scanned = 0;
};

// The action for a found file from its index record (if any) and the regular
// file at its local path (its size, none when there is none).
Action classify(const FileRecord* record, uint64_t phone_size, int64_t phone_time,
                std::optional<uint64_t> local_size);

// Whether two modification times count as the same: equal, one unknown (0), or
// apart by whole quarter hours up to 14 hours (a phone that changed time zone).
bool same_time(int64_t recorded, int64_t phone);

// The phone name the run records: the options' name when it holds more than
// white space, else the friendly name unless it is empty or "android", else
// the model.
std::string choose_name(const std::optional<std::string>& option, const std::optional<std::string>& friendly,
                        const std::string& model);

// Backs the phone up into the folder, or (scan_only) reports what a backup
// would do without writing anything. Progress is reported on the calling
// thread. A cancelled run answers Cancelled; a real run answers an error
// at once when another real run of this process is writing into the same folder.
Result<BackupReport> backup(const device::Device& device, const std::filesystem::path& folder,
                            const BackupOptions& options, const transfer::Control& control,
                            const transfer::ProgressCallback& progress);
Result<BackupReport> backup(const device::Device& device, const std::filesystem::path& folder,
                            const BackupOptions& options, const transfer::Control& control,
                            const transfer::ProgressCallback& progress, const Hooks& hooks);

}  // namespace qx::backup
