/*
 * Serialises dynamic and ordered JSON through one shared template, and converts the first kind
 * into the second so that it can be embedded in a record.
 */
#include "json/writer.hpp"

namespace qx::json {

namespace {

// An indent of -1 selects the compact layout, 2 the pretty one. The `false` leaves non-ASCII
// characters unescaped.
template <typename J> std::string dump_with(const J& value, int indent) {
    try {
        return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        // Only running out of memory gets here.
        return "null";
    }
}

} // namespace

std::string dump(const nlohmann::json& value) { return dump_with(value, -1); }
std::string dump(const Ordered& value) { return dump_with(value, -1); }
std::string dump_pretty(const nlohmann::json& value) { return dump_with(value, 2); }
std::string dump_pretty(const Ordered& value) { return dump_with(value, 2); }

// Copies recursively. The source iterates its names in ascending order and Ordered keeps insertion
// order, so that order survives.
Ordered ordered(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        Ordered out = Ordered::object();
        for (const auto& [k, v] : value.items()) out[k] = ordered(v);
        return out;
    }
    case nlohmann::json::value_t::array: {
        Ordered out = Ordered::array();
        for (const auto& v : value) out.push_back(ordered(v));
        return out;
    }
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_unsigned: return value.get<uint64_t>();
    case nlohmann::json::value_t::number_integer: return value.get<int64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    // Null lands here, and so would binary or discarded values.
    default: return nullptr;
    }
}

} // namespace qx::json
