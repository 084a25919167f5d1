// New photos and videos on a phone: the scan, the pending list and the import
// job's engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "device/device.hpp"
#include "error/error.hpp"
#include "import/history.hpp"
#include "import/options.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"

namespace qx::import {

// The media files (kind "image" or "video") below the option's folders on the
// chosen storages, each once, the oldest first (then by path). Folders that do
// not exist are skipped; hidden paths are left out unless asked for; the
// phone's trash (".trashed-") and unfinished files (".pending-") always.
Result<std::vector<device::Entry>> scan_media(const device::Device& device, const ImportOptions& options,
                                              const transfer::Control& control);

// The look-alikes (files the history names by storage, path, size and time)
// whose bytes are not those of any record of them, on the storages where the
// phone can't be told from another by what it says: a memory card (another
// card of its make and size has its label and capacity) and every storage of
// a phone whose serial many phones share. Where many of a storage's records
// are on it, that can't coincide and nothing is read. Where few are (another
// card whose camera numbered from 1 again, another phone, or this one after
// its owner deleted most of it), up to eight are compared with their
// records' fingerprints from one read of each one's head; a file longer than
// that head whose head coincides is compared whole with the copies its
// records name, and is doubted unless one of them holds its bytes. If any is
// doubted, every look-alike of that storage is compared so. Records made
// before fingerprints were kept match by their facts alone.
Result<std::set<std::pair<uint32_t, uint32_t>>>
doubted_look_alikes(const device::Device& device, const std::vector<device::Entry>& found, const ImportedFiles& known,
                    const ImportedFiles::Cards& cards, const transfer::Control& control);

// The scanned media that the import history does not record for this phone,
// or whose bytes tell them from what it records (doubted_look_alikes): the
// files an import would copy.
Result<std::vector<device::Entry>> pending(const device::Device& device, const std::filesystem::path& state_file,
                                           const ImportOptions& options, const transfer::Control& control);

// How many entries pending would list, without making the list: the same
// history, scan, identity rule and byte comparison, with folders looked at
// where the device's listing cache keeps them.
Result<uint64_t> count_pending(const device::Device& device, const std::filesystem::path& state_file,
                               const ImportOptions& options, const transfer::Control& control);

// The folder, relative to the destination, that an entry goes into: none for
// the flat layout or a file without a time; else the year and month folders
// (2024/03) or the day folder (2024-03-09) of the local date at the file's
// time. `offset_at` gives the local UTC offset at an instant.
std::filesystem::path layout_folder(const device::Entry& entry, Layout layout,
                                    const std::function<int64_t(int64_t)>& offset_at);

// What an import did.
struct ImportResult {
    transfer::TransferReport transfer;
    uint64_t found = 0;            // media files the scan returned
    uint64_t already_imported = 0; // of those, the ones not handed to the download
    // Why the history could not record the files handled; they were copied
    // all the same, and this process counts them as imported.
    std::optional<SaveProblem> history_problem;

    // {"already_imported":…,"found":…,"transfer":{…}}, and "history_problem"
    // when there is one.
    nlohmann::json to_json() const;
};

// The engine of an import job: copies the media not imported before into the
// destination and records each handled file in the history, saving it every
// 25 files and at the end.
Result<ImportResult> import_new(const device::Device& device, const std::filesystem::path& state_file,
                                const std::filesystem::path& destination, const ImportOptions& options,
                                const transfer::Control& control, const transfer::ProgressCallback& progress);

} // namespace qx::import
