#pragma once

#include <cstdint>

namespace vantorell {

// The statuses of the core's C functions and the codes its errors carry, by
// name. A PhoneError's code is one of these or a code of the bridge's own; a
// code the core may add later is held as it came and matches no name here.
enum class StatusCode : std::int64_t {
  ok = 0,
  missingHandle = -1, // a required handle or out slot was null
  internal = -2,      // a fault caught inside the core
  notFound = 1,
  busy = 2,
  locked = 3,
  chargingOnly = 4,
  disconnected = 5,
  timeout = 6,
  cancelled = 7,
  protocol = 8,
  device = 9,
  storageFull = 10,
  io = 11,
  usb = 12,
  unsupported = 13,
  invalidArgument = 14,
  alreadyExists = 15,
};

} // namespace vantorell
