// The import options qx_import_pending reads: an object whose members may be
// left out, or an array of the six values in order whose tail may be left out.
#pragma once

#include <string_view>

#include "import/options.hpp"
#include "json/value.hpp"

namespace qx::capi {

json::Read<import::ImportOptions> read_import_options(const json::Value& v);

// The whole text must be one value.
json::Read<import::ImportOptions> parse_import_options(std::string_view text);

} // namespace qx::capi
