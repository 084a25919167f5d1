/*
 * Reads the options of a backup request from JSON, with ExcludeRule::from_json reading each entry
 * of the exclude list; members left out keep the defaults of BackupOptions, so an empty object
 * asks for all storages with the standard exclusions on.
 */
#include "backup/options.hpp"

namespace qx::backup {

json::Read<ExcludeRule> ExcludeRule::from_json(const json::Value& v) {
    ExcludeRule r;
    json::Record rec(v, "struct ExcludeRule", "struct ExcludeRule with 2 elements");
    // Both members are required, as a path is excluded only on its own storage.
    QX_JSON_CHECK(rec.required("storage_id", r.storage_id).required("path", r.path).finish());
    return r;
}

json::Read<BackupOptions> BackupOptions::from_json(const json::Value& v) {
    BackupOptions o;
    json::Record rec(v, "struct BackupOptions", "struct BackupOptions with 6 elements");
    QX_JSON_CHECK(rec.optional("storages", o.storages)
                      .optional("exclude", o.exclude, json::sequence_of(&ExcludeRule::from_json))
                      .optional("standard_exclusions", o.standard_exclusions)
                      .optional("scan_only", o.scan_only)
                      .optional("keep_replaced", o.keep_replaced)
                      .optional("name", o.name)
                      .finish());
    return o;
}

} // namespace qx::backup
