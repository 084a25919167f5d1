// Numbers as the core's sentences write them for people.
#pragma once

#include <cstdint>
#include <string>

namespace qx::text {

// The number with its digits grouped by threes, as English writes counts in
// a sentence: 16384 -> "16,384", 2000000 -> "2,000,000", 999 -> "999".
// Machine-readable output (JSON, logs read by tools) keeps plain digits.
std::string grouped(uint64_t n);

} // namespace qx::text
