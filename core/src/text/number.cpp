/*
 * Writes a comma before a digit when the digits left, itself included, are a multiple of three,
 * except at the start.
 */
#include "text/number.hpp"

namespace qx::text {

std::string grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace qx::text
