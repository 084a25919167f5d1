/*
 * Turns JSON text into import options: parse_import_options parses the text and passes the value
 * to read_import_options, which fills in a default-constructed ImportOptions.
 */
#include "import_options.hpp"

#include "transfer/options.hpp"
#include "json/reader.hpp"

namespace qx::capi {

json::Read<import::ImportOptions> read_import_options(const json::Value& v) {
    import::ImportOptions o;
    json::Record rec(v, "struct ImportOptions", "struct ImportOptions with 6 elements");
    // The calls follow the order of the array form, so moving one changes which position sets
    // which option.
    QX_JSON_CHECK(rec.optional("storage_id", o.storage_id)
                      .optional("folders", o.folders)
                      .optional("layout", o.layout, import::read_layout)
                      .optional("collision", o.collision, transfer::read_collision)
                      .optional("include_hidden", o.include_hidden)
                      .optional("delete_after", o.delete_after)
                      .finish());
    return o;
}

json::Read<import::ImportOptions> parse_import_options(std::string_view text) {
    return json::parse_with(text, &read_import_options);
}

} // namespace qx::capi
