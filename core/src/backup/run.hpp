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
#include "backup/plan.hpp"
#include "backup/report.hpp"
#include "device/device.hpp"
#include "device/entry.hpp"
#include "error/error.hpp"
#include "time/mtp_date.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"

namespace qx::backup {

// The action for a found file from its index record (if any), the regular
// file at its local path (its size, none when there is none) and the zone
// change the run shows. A time moved otherwise makes a changed file; one whose
// copy has the phone's size is marked to compare.
Action classify(const FileRecord* record, uint64_t phone_size, int64_t phone_time, std::optional<uint64_t> local_size,
                const time::ZoneShift& zone_shift);

// Whether two modification times may name one file: equal, one unknown (0), or
// apart by whole quarter hours up to 26 hours, the span of the world's zones
// (the computer or the phone changed time zone). Such a move counts as no
// change only where the run shows it or the bytes are the same.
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

} // namespace qx::backup
