// Whether a file on the phone holds the very bytes of a file on this
// computer, read piece by piece through the phone's partial reads. Runs that
// find a file whose date moved but whose size did not ask it, and a scan of
// the backup sheet asks it again each time the sheet opens: the answers are
// remembered for the process, per opened phone, so that the bytes of one pair
// of files are read once while neither changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "device/device.hpp"
#include "device/entry.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"

namespace qx::compare {

// The most answers remembered. An answer costs some 200 bytes plus the
// phone path, so the memory stays under about a megabyte; when full, the
// oldest answer is forgotten first.
inline constexpr size_t SAME_BYTES_REMEMBERED = 2048;

// Whether the phone file `entry` holds the bytes of the local regular file
// `copy` (not followed when it is a link): none when that can't be told (the
// phone reads no pieces of files, a read failed, no such local file). A
// definite answer is remembered for the same opened phone, object, path, size
// and date, and the same local file (its file number, size, modification and
// change times); a remembered answer reads nothing. Cancelled when the
// control is cancelled between two pieces.
Result<std::optional<bool>> phone_holds_copy(const device::Device& device, const device::Entry& entry,
                                             const std::filesystem::path& copy, const transfer::Control& control);

// How many answers are remembered now.
size_t same_bytes_remembered();

} // namespace qx::compare
