/*
 * Turns parsed Values into typed results, or into errors that carry a message and a position in
 * the text. The scalar readers check the kind of a Value and then its range, using the small error
 * builders at the top. Record does the same for a whole object or array: its fields and aliases
 * must be set up before finish, which matches members by name or items by place and calls the read
 * function of each matching field. Reading stops at the first error, and fields read before it are
 * not undone.
 */
#include "json/reader.hpp"

namespace qx::json {

ReadError invalid_type(const Value& found, std::string_view expected) {
    // A wrong container is reported where it begins, since its end may be many lines further on; a
    // wrong scalar is reported just after its last byte.
    bool container = found.is_array() || found.is_object();
    return ReadError{"invalid type: " + found.describe() + ", expected " + std::string(expected),
                     container ? found.before() : found.end()};
}

ReadError invalid_value(const Value& found, std::string_view expected) {
    return ReadError{"invalid value: " + found.describe() + ", expected " + std::string(expected), found.end()};
}

ReadError invalid_length(size_t length, std::string_view expected, Position at) {
    return ReadError{"invalid length " + std::to_string(length) + ", expected " + std::string(expected), at};
}

ReadError missing_field(std::string_view name, Position at) {
    return ReadError{"missing field `" + std::string(name) + "`", at};
}

ReadError duplicate_field(std::string_view name, Position at) {
    return ReadError{"duplicate field `" + std::string(name) + "`", at};
}

// Builds the tail of an error message: two names give "`a` or `b`", three give "one of `a`, `b`,
// `c`".
std::string one_of(std::span<const std::string_view> variants) {
    auto tick = [](std::string_view s) { return "`" + std::string(s) + "`"; };
    switch (variants.size()) {
    case 0: return "there are no variants";
    case 1: return tick(variants[0]);
    case 2: return tick(variants[0]) + " or " + tick(variants[1]);
    default: break;
    }
    std::string out = "one of ";
    for (size_t k = 0; k < variants.size(); ++k) {
        if (k) out += ", ";
        out += tick(variants[k]);
    }
    return out;
}

ReadError unknown_variant(std::string_view given, std::span<const std::string_view> variants, Position at) {
    return ReadError{"unknown variant `" + std::string(given) + "`, expected " + one_of(variants), at};
}

Read<bool> read_bool(const Value& v) {
    if (v.kind() != Value::Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
    return v.boolean();
}

Read<std::string> read_string(const Value& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.string();
}

// Accepts all three number kinds, so `1` reads as 1.0. Integers beyond 2^53 may lose their low
// digits in the conversion.
Read<double> read_double(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Unsigned: return static_cast<double>(v.unsigned_value());
    case Value::Kind::Signed: return static_cast<double>(v.signed_value());
    case Value::Kind::Float: return v.float_value();
    default: return std::unexpected(invalid_type(v, "f64"));
    }
}

// The parser stores negative integers as Signed, so those are the right type with a bad value. A
// float is a wrong type even when whole: `1.0` is refused.
Read<uint64_t> read_unsigned(const Value& v, uint64_t max, std::string_view type) {
    switch (v.kind()) {
    case Value::Kind::Unsigned:
        if (v.unsigned_value() > max) return std::unexpected(invalid_value(v, type));
        return v.unsigned_value();
    case Value::Kind::Signed: return std::unexpected(invalid_value(v, type));
    default: return std::unexpected(invalid_type(v, type));
    }
}

// Non-negative integers arrive as Unsigned and negative ones as Signed, so each kind needs just
// one bound checked. max must not be negative, because it is cast to unsigned for the comparison:
// with max 127, 200 is refused.
Read<int64_t> read_signed(const Value& v, int64_t min, int64_t max, std::string_view type) {
    switch (v.kind()) {
    case Value::Kind::Unsigned:
        if (v.unsigned_value() > static_cast<uint64_t>(max)) return std::unexpected(invalid_value(v, type));
        return static_cast<int64_t>(v.unsigned_value());
    case Value::Kind::Signed:
        if (v.signed_value() < min) return std::unexpected(invalid_value(v, type));
        return v.signed_value();
    default: return std::unexpected(invalid_type(v, type));
    }
}

Read<nlohmann::json> read_any(const Value& v) { return v.to_nlohmann(); }

// Returns the index of the first name that equals the string exactly, so the order of names must
// match what the caller does with the index.
Read<size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == v.string()) return k;
    return std::unexpected(unknown_variant(v.string(), names, v.end()));
}

Read<size_t> read_tag(const Value& v, std::string_view tag, std::string_view what,
                      std::span<const std::string_view> variants) {
    if (v.is_object()) {
        const Value* found = nullptr;
        // The scan goes on after a match so that a repeated tag is found, and reported at the
        // second key.
        for (const auto& m : v.members()) {
            if (m.key != tag) continue;
            if (found) return std::unexpected(duplicate_field(tag, m.key_end));
            found = &m.value;
        }
        if (!found) return std::unexpected(missing_field(tag, v.end()));
        return read_variant(*found, variants);
    }
    // In array form the first item is the tag; the items after it are not looked at here.
    if (v.is_array()) {
        if (v.items().empty()) return std::unexpected(missing_field(tag, v.end()));
        return read_variant(v.items().front(), variants);
    }
    return std::unexpected(invalid_type(v, what));
}

Record& Record::alias(std::string_view other, std::string_view field) {
    aliases_.emplace_back(other, field);
    return *this;
}

// An alias is replaced once, before the field names are searched, so it wins over a field of the
// same name. The number of fields is returned for an unknown key, and callers must test for it
// before indexing.
size_t Record::field_index(std::string_view key) const {
    for (const auto& [other, field] : aliases_)
        if (key == other) {
            key = field;
            break;
        }
    for (size_t k = 0; k < fields_.size(); ++k)
        if (fields_[k].name == key) return k;
    return fields_.size();
}

ReadStatus Record::read_field(const Field& f, const Value& v) const {
    // A null counts as present but f.read is not called, so whatever the field's target held
    // before stays.
    if (f.presence == Presence::Nullable && v.is_null()) return {};
    return f.read(v);
}

ReadStatus Record::finish() {
    if (value_.is_object()) return finish_object();
    if (value_.is_array() && array_allowed_) return finish_array();
    return std::unexpected(invalid_type(value_, what_));
}

ReadStatus Record::finish_object() {
    const auto& members = value_.members();
    // With last_wins, the member that counts for each field is its last one.
    std::vector<size_t> last(fields_.size(), members.size());
    // A first pass is needed because the later member must be known before the earlier one is
    // reached. Aliases count as the same field here.
    if (last_wins_)
        for (size_t k = 0; k < members.size(); ++k) {
            size_t f = field_index(members[k].key);
            if (f < fields_.size()) last[f] = k;
        }
    std::vector<bool> seen(fields_.size(), false);
    for (size_t k = 0; k < members.size(); ++k) {
        const auto& m = members[k];
        size_t f = field_index(m.key);
        if (f == fields_.size()) {
            // Unknown members are ignored unless extras are collected. If an unknown key repeats,
            // the last value stays.
            if (extra_) (*extra_)[m.key] = m.value.to_nlohmann();
            continue;
        }
        if (last_wins_) {
            // Superseded members are skipped without being read, so a bad value in one of them is
            // no error.
            if (k != last[f]) continue;
        } else if (seen[f]) {
            return std::unexpected(duplicate_field(fields_[f].name, m.key_end));
        }
        seen[f] = true;
        QX_JSON_CHECK(read_field(fields_[f], m.value));
    }
    // Runs after all members were read, so a bad value is reported before a missing field. Among
    // missing ones, the first in field order is named.
    for (size_t f = 0; f < fields_.size(); ++f)
        if (!seen[f] && fields_[f].presence == Presence::Required)
            return std::unexpected(missing_field(fields_[f].name, value_.end()));
    return {};
}

ReadStatus Record::finish_array() {
    const auto& items = value_.items();
    // The first offset_ items are not fields. The comparison keeps the unsigned subtraction from
    // wrapping when the array is shorter than that; 3 items with offset 1 leave 2.
    size_t given = items.size() > offset_ ? items.size() - offset_ : 0;
    for (size_t f = 0; f < fields_.size(); ++f) {
        // Fields are matched by place, so their declared order is part of the format. Missing
        // items at the end are accepted for fields that are not required.
        if (f < given) {
            QX_JSON_CHECK(read_field(fields_[f], items[offset_ + f]));
        } else if (fields_[f].presence == Presence::Required) {
            return std::unexpected(invalid_length(given, array_what_, value_.end()));
        }
    }
    // Surplus items are an error here, unlike unknown members of an object. The reported length
    // leaves out the skipped items.
    if (given > fields_.size()) return std::unexpected(invalid_length(given, array_what_, value_.end()));
    return {};
}

} // namespace qx::json
