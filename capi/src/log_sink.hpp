// The core's log sink as the caller's log callback sees it.
#pragma once

#include <cstdint>

#include "logging/logging.hpp"
#include "qx.h"

namespace qx::capi {

// The highest level a caller asks for, as the core keeps it: below 2 is 1,
// above 4 is 4.
logging::Level clamp_level(int32_t level);

// A sink that hands each line to the callback as a NUL-terminated copy; a line
// holding a NUL byte is dropped.
logging::Sink log_sink(qx_log_callback callback, void* context, int32_t max_level);

} // namespace qx::capi
