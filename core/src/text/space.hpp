// Unicode white space in UTF-8 text.
#pragma once

#include <string_view>

namespace qx::text {

// True for the characters with the Unicode White_Space property (tab to
// carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// The text without white space at its start and end. Bytes that are not
// UTF-8 count as other characters.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

} // namespace qx::text
