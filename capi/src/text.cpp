#include "text.hpp"

#include <cstdint>

namespace qx::capi {
namespace {

// Decodes one scalar value at `i` of valid UTF-8 and advances `i`.
char32_t next_scalar(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

bool is_unicode_space(char32_t c) {
    // The White_Space property of Unicode.
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

bool is_blank(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        if (!is_unicode_space(next_scalar(s, i))) return false;
    return true;
}

} // namespace qx::capi
