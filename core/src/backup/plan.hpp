// What the walk and the classification of a backup run hand over to its copy
// phase, and what a run may have replaced for tests and benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/destination.hpp"
#include "backup/file_index.hpp"
#include "backup/manifest.hpp"
#include "backup/options.hpp"
#include "backup/report.hpp"
#include "device/entry.hpp"
#include "device/storage.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"

namespace qx::backup {

// One phone file the walk found.
struct Found {
    device::Entry entry;
    std::string folder; // its folder inside the backup folder, relative to it
    std::string local;  // its own path inside the backup folder: its identity there
    bool excluded = false;
};

enum class ActionKind : uint8_t {
    New,       // no usable copy in the backup
    Changed,   // the copy in the backup is out of date
    Unchanged, // the index and the local file agree with the phone
    Adopted,   // an unrecorded local file of the phone's size, date and bytes is taken into the index
};

struct Action {
    ActionKind kind = ActionKind::New;
    bool exists = false; // a regular file lies at the file's local path
    // A changed file whose copy in the backup has the phone's size and only
    // its time moved: the copy may hold the very same bytes, and is kept as
    // an older version only when the new copy's bytes differ.
    bool compare = false;
};

// Copies one phone file into a local folder (which exists) as the download loop
// does: through a resumable part file, replacing a file of the same name.
using Copier = std::function<Result<transfer::FileResult>(const device::Entry&, const std::filesystem::path&,
                                                          const transfer::TransferOptions&, const transfer::Control&,
                                                          transfer::Tracker&)>;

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
    // How often, at most, the record of a run still copying is saved with
    // what it finished so far.
    std::chrono::milliseconds record_every{1000};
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
    // Storage id -> the folder of another card of this card's make and size
    // that the run keeps apart from it.
    std::map<uint32_t, std::string> card_apart;
    // The folder's backup names this phone's make and model with another
    // serial, while the phone reports none of its own: whether the backup is
    // this phone's is for its files to tell.
    bool serial_untold = false;
    // The backup folder as the run found it, once it is there: a folder put
    // in its place meanwhile receives nothing.
    std::optional<FolderIdentity> identity;
    int64_t started = 0;
    int64_t scanned = 0;
};

} // namespace qx::backup
