// Conversion between UTF-8 (the core's text) and UTF-16 (the phone's text).
// Both directions are lossy: what is not valid in the source encoding becomes
// U+FFFD REPLACEMENT CHARACTER instead of failing.
#pragma once

#include <string>
#include <string_view>

namespace qx::text {

// UTF-16 code units to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Appends the UTF-8 form of `units` to `out` (same rules as utf16_to_utf8).
void append_utf16_as_utf8(std::string& out, std::u16string_view units);

// UTF-8 bytes to UTF-16 code units. Each maximal ill-formed byte sequence
// (a stray continuation byte, a cut or overlong sequence, an encoded surrogate,
// a value above U+10FFFF) becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Strict UTF-8, the one check of the whole core: no stray or cut sequences, no
// overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text: unchanged when they are, else with each maximal
// ill-formed sequence replaced by U+FFFD (as utf8_to_utf16 does).
std::string utf8_or_replaced(std::string_view bytes);

} // namespace qx::text
