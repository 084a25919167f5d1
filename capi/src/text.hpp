// Checks on the texts that callers hand to the interface.
#pragma once

#include <string_view>

namespace qx::capi {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);

// True when the text is empty or holds only Unicode white space. The text must
// be valid UTF-8.
bool is_blank(std::string_view utf8);

}  // namespace qx::capi
