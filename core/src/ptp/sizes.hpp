#pragma once
// The size a phone can't state: an object's info holds its size in 32 bits,
// and an object of 4 GiB or more shows the field's largest value there.

#include <cstdint>

namespace qx::ptp {

// The size of a file whose exact size is not known: what a 32-bit size field
// shows for 4 GiB or more, and what stands for a 64-bit answer that is no real
// size. Whoever sums, shows or checks sizes leaves it out (the C interface
// names it QX_SIZE_UNKNOWN).
inline constexpr uint64_t UNKNOWN_SIZE = 0xFFFFFFFF;

} // namespace qx::ptp
