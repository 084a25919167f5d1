// Checks on the texts that callers hand to the interface.
#pragma once

#include <string_view>

#include "text/utf.hpp"

namespace qx::capi {

// Strict UTF-8 (the core's one check).
using text::is_utf8;

// True when the text is empty or holds only Unicode white space. The text must
// be valid UTF-8.
bool is_blank(std::string_view utf8);

} // namespace qx::capi
