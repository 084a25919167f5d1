// Writing JSON text. Records keep their members in declared order
// (nlohmann::ordered_json, alias Ordered); dynamic values (nlohmann::json) have
// their members in ascending byte order of the names. Text that is not valid
// UTF-8 is written with U+FFFD in place of the bad bytes, never refused.
#pragma once

#include <optional>

#include <string>

#include <nlohmann/json.hpp>

namespace qx::json {

using Ordered = nlohmann::ordered_json;

// Compact text: no white space between tokens.
std::string dump(const nlohmann::json& value);
std::string dump(const Ordered& value);

// The layout of the core's files: two spaces per level, one member or element
// per line, ": " after a name, "[]" and "{}" when empty, no final line feed.
std::string dump_pretty(const nlohmann::json& value);
std::string dump_pretty(const Ordered& value);

// A dynamic value to embed in a record; its members stay in ascending order.
Ordered ordered(const nlohmann::json& value);

// A record member that is written as null when it has no value.
template <typename T> Ordered or_null(const std::optional<T>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}

} // namespace qx::json
