// The second half of a real backup run: copying the planned files, keeping the
// previous copy of a changed file under "Older versions", the file-index lines,
// the run's record and the final saves.
#pragma once

#include "backup/plan.hpp"
#include "backup/report.hpp"
#include "device/device.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"

namespace qx::backup {

// Brings the backup folder up to date with the plan and records the run.
Result<BackupReport> copy_phase(const device::Device& device, Plan plan, const transfer::Control& control,
                                const transfer::ProgressCallback& progress, const Hooks& hooks);

} // namespace qx::backup
