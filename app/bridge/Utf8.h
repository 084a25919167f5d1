#pragma once

#include <string>
#include <string_view>

namespace vantorell {

// Text from the core as well-formed UTF-8: every ill-formed sequence becomes
// U+FFFD, one replacement per maximal ill-formed subpart (the practice the
// Unicode standard recommends and web browsers follow).
std::string validUtf8(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8 already (validUtf8 would give them
// back unchanged).
bool isValidUtf8(std::string_view bytes);

// The same for a NUL-terminated text; NULL gives the empty string.
std::string validUtf8(const char *text);

} // namespace vantorell
