// Letter case of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

// The full Unicode lower-case mapping of every character (root locale, so no
// language-specific rules; a capital sigma at the end of a word becomes the
// final sigma). Bytes that are not UTF-8 are kept as they are.
std::string to_lower(std::string_view s);

// Lower-cases only the ASCII letters A to Z.
std::string ascii_lower(std::string_view s);

// Equal when ASCII letters are compared without regard to case.
bool ascii_iequals(std::string_view a, std::string_view b);

} // namespace qx::text
