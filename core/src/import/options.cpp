/*
 * Reads import options from JSON over an ImportOptions that starts with its defaults, and maps
 * layouts to and from their text names.
 */
#include "import/options.hpp"

namespace qx::import {

namespace {

// Serves reading only: layout_name has its own switch, so a new layout must go into both with the
// same spelling.
constexpr std::pair<std::string_view, Layout> layout_names[] = {
    {"flat", Layout::Flat},
    {"by_month", Layout::ByMonth},
    {"by_day", Layout::ByDay},
};

} // namespace

const char* layout_name(Layout layout) {
    switch (layout) {
    case Layout::Flat: return "flat";
    case Layout::ByMonth: return "by_month";
    case Layout::ByDay: return "by_day";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "flat";
}

json::Read<Layout> read_layout(const json::Value& v) { return json::read_enum(v, layout_names); }

json::Read<ImportOptions> ImportOptions::from_json(const json::Value& v) {
    ImportOptions o;
    json::Record rec(v, "struct ImportOptions");
    QX_JSON_CHECK(rec.optional("storage_id", o.storage_id)
                      .optional("folders", o.folders)
                      .optional("layout", o.layout, read_layout)
                      .optional("collision", o.collision, transfer::read_collision)
                      .optional("include_hidden", o.include_hidden)
                      .optional("delete_after", o.delete_after)
                      .finish());
    return o;
}

} // namespace qx::import
