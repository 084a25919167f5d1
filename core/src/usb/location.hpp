// The location id of a USB device: where it is plugged in, stable across
// re-enumeration (unlike the device address).
#pragma once

#include <cstdint>
#include <span>

namespace qx::usb {

// The bus number in the top byte, then one nibble per port from the root hub
// down. A path that does not fit (a bus or port beyond what a byte or nibble
// holds, or more than six ports) gets a stable hash with a zero top byte, so
// it can never equal a packed location.
uint32_t location_id(unsigned bus, std::span<const uint8_t> ports);

} // namespace qx::usb
