/*
 * Trims white space from UTF-8 text by decoding one character at a time with ICU's macros,
 * forwards from the start or backwards from the end. The results are views into the caller's text,
 * so they last only as long as it does.
 */
#include "text/space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace qx::text {

// Values above U+10FFFF are turned away before the cast to ICU's signed type.
bool is_white_space(char32_t c) { return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)); }

namespace {

int32_t clamp_length(std::string_view s) {
    return s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                               : static_cast<int32_t>(s.size());
}

} // namespace

std::string_view trim_start(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = clamp_length(s);
    int32_t i = 0;
    while (i < length) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return s.substr(static_cast<size_t>(at));
    }
    return s.substr(s.size());
}

std::string_view trim_end(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = clamp_length(s);
    while (i > 0) {
        int32_t at = i;
        UChar32 c;
        U8_PREV(bytes, 0, i, c);
        // `at` is the end before this character was stepped over, so the character itself is kept.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return s.substr(0, static_cast<size_t>(at));
    }
    return s.substr(0, 0);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

} // namespace qx::text
