// Names crossing between the phone and the local file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx::transfer {

// The local file name for a name read from the phone: one path component that
// is never empty, "." or "..": "/" and NUL become "_", an empty name and the
// names "." and ".." become "_"; nothing else changes.
std::string local_name(std::string_view phone_name);

// The name to give a file or folder on the phone: each of " * / : < > ? \ |,
// each control character (U+0000 to U+001F, U+007F to U+009F) becomes "_".
// The length in characters never changes.
std::string phone_safe_name(std::string_view name);

// Splits a relative path at every "/" (keeping empty pieces) and makes each
// piece phone-safe; joined again with "/" it is the phone-safe path.
std::vector<std::string> phone_safe_name_map(std::string_view path);

// True when the path's last component is one of the local bookkeeping files
// that uploads leave out: ".DS_Store", a name beginning with "._",
// "Icon\r" and ".localized" (exact and case-sensitive).
bool is_mac_junk(std::string_view path);

}  // namespace qx::transfer
