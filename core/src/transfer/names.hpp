// Names crossing between the phone and the local file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::transfer {

// The longest file name a local file system takes, in bytes.
inline constexpr size_t LOCAL_NAME_MAX = 255;

// The local file name for a name read from the phone: one path component that
// is never empty, "." or "..": "/" and NUL become "_", an empty name and the
// names "." and ".." become "_"; a name longer than LOCAL_NAME_MAX bytes is
// shortened (fit_name), after any bytes in it that are not UTF-8 became
// U+FFFD. Nothing else changes.
std::string local_name(std::string_view phone_name);

// `name` cut to at most `max` bytes: whole characters (as people see them: a
// letter with its combining marks, an emoji sequence) are taken from the end of
// its stem, so the extension stays ("<long stem>.jpg" keeps ".jpg"). A name
// that fits is returned unchanged; bytes that are not UTF-8 count as one
// character each.
std::string fit_name(std::string_view name, size_t max = LOCAL_NAME_MAX);

// "stem n.ext" (the name split at its last "." unless that dot comes first;
// photo.jpg gives photo 2.jpg, .profile gives .profile 2), with the stem cut
// so that the whole fits in `max` bytes.
std::string numbered_name(std::string_view name, uint64_t n, size_t max = LOCAL_NAME_MAX);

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

} // namespace qx::transfer
