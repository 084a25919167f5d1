// The object a phone has just made in a folder (SendObjectInfo), for phones whose
// answer names no usable handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/device.hpp"
#include "device/entry.hpp"
#include "error/error.hpp"

namespace qx::device {

// The new file or folder `name` in `folder`, found by its exact name in the
// folder's listing (read afresh when the caller dropped the cached one). A
// phone that lists no such object fails with Protocol "the phone didn't report
// the new file “name”" (or "folder").
Result<Entry> find_new_object(const Device& device, const Entry& folder, std::string_view name, bool is_folder);

} // namespace qx::device
