// Phone paths: splitting them, checking new names and matching a component
// against a folder's listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device/entry.hpp"
#include "error/error.hpp"

namespace qx::device {

// The components of a phone path: the pieces between slashes that are neither
// empty nor a single dot. ".." is an ordinary name.
std::vector<std::string> components(std::string_view path);

// Refuses a name that cannot name a new file or folder on the phone: blank, "."
// or "..", holding a slash or a NUL, or 255 UTF-16 units and longer.
Status check_name(std::string_view name);

// Two names equal when ASCII letters are compared without regard to case; every
// other byte must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The child a path component names: the first whose name equals it byte for
// byte, else the first equal to it ignoring ASCII letter case; nullptr when none.
const Entry* find_child(const std::vector<Entry>& children, std::string_view name);

// The folder's path above an entry's path: everything before the last slash,
// or "/".
std::string parent_path_of(std::string_view path);

// A name between the curly quotes “ and ”.
std::string curly_quoted(std::string_view text);

} // namespace qx::device
