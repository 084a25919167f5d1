#pragma once
// Numbers from outside JSON turned into integers without undefined
// behaviour: a value beyond the target's range gives the nearest end of the
// range, and a value that is not a number gives 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantorell {

// Truncated toward zero, then held to the signed 64-bit range.
inline std::int64_t saturatingInt64(double value) {
  if (std::isnan(value))
    return 0;
  // 2^63 is exact as a double; every double below it truncates into range.
  constexpr double kEnd = 9223372036854775808.0;
  if (value >= kEnd)
    return std::numeric_limits<std::int64_t>::max();
  if (value < -kEnd)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// a + b, held to the signed 64-bit range.
inline std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum))
    return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace vantorell
