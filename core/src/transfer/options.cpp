/*
 * Maps collision rules to and from their JSON names, reads the transfer options, and picks the
 * rule for one source: its own entry if it has one, else the general rule.
 */
#include "transfer/options.hpp"

namespace qx::transfer {

namespace {

// These names must match those in collision_name, or a written rule can't be read back.
constexpr std::pair<std::string_view, Collision> collision_names[] = {
    {"skip", Collision::Skip},
    {"replace", Collision::Replace},
    {"keep_both", Collision::KeepBoth},
};

} // namespace

const char* collision_name(Collision c) {
    switch (c) {
    case Collision::Skip: return "skip";
    case Collision::Replace: return "replace";
    case Collision::KeepBoth: return "keep_both";
    }
    // Reached only by a value outside the enumerators.
    return "keep_both";
}

json::Read<Collision> read_collision(const json::Value& v) { return json::read_enum(v, collision_names); }

Collision TransferOptions::collision_for(std::string_view source) const {
    auto it = per_file.find(source);
    return it != per_file.end() ? it->second : collision;
}

json::Read<TransferOptions> TransferOptions::from_json(const json::Value& v) {
    TransferOptions o;
    std::map<std::string, Collision> per_file;
    json::Record rec(v, "struct TransferOptions");
    QX_JSON_CHECK(rec.optional("collision", o.collision, read_collision)
                      .optional("resume", o.resume)
                      .optional("keep_dates", o.keep_dates)
                      .optional("chunk_size", o.chunk_size)
                      .optional("per_file", per_file, json::map_of(read_collision))
                      .optional("delete_after", o.delete_after)
                      .optional("safe_names", o.safe_names)
                      .optional("copy", o.copy)
                      .finish());
    // The member map is searched by string_view in collision_for, which a std::map with the
    // default ordering doesn't allow, so the entries are read into a plain map and copied over.
    o.per_file.insert(per_file.begin(), per_file.end());
    return o;
}

} // namespace qx::transfer
