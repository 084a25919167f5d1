/*
 * Turns parsed values into text and into other forms: fault messages with their place, member
 * lookup, a short description for type faults, and a copy as nlohmann::json. describe and
 * to_nlohmann both switch on kind_, because scalar_ is a union and just the member that belongs to
 * the kind may be read. describe sends floats through float_text and strings through debug_quoted.
 * Nothing here changes a Value.
 */
#include "json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qx::json {

std::string ReadError::message() const {
    return description + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

// Scans in text order and stops at the first match, so of a repeated name this gives the first
// value, while to_nlohmann keeps the last. The pointer is into members_ and lives no longer than
// this value.
const Value* Value::find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

namespace {

// The shortest text that reads back as the same number, never in exponent
// form, with ".0" added when it has no decimal point.
std::string float_text(double f) {
    // The digit handling below needs an exponent, which infinities and NaN don't have. NaN is the
    // one value unequal to itself.
    if (!std::isfinite(f)) return f != f ? "NaN" : (f < 0 ? "-inf" : "inf");
    // The shortest digits that read back as f, as d.ddde±x.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    if (ec != std::errc()) return std::to_string(f);
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // Moves the point by the exponent: 0.00125 is 1.25e-03, so digits "125" and point -2 give
    // "0.00125"; 12.5 has point 2 and is split into "12.5"; 1500 has digits "15" and point 4, is
    // padded with two zeros and ends in ".0".
    int point = exponent + 1; // digits before the decimal point
    if (point <= 0) {
        out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return out;
}

// A string between double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        unsigned cp = c;
        if (c == 0xC2 && i + 1 < s.size()) {
            unsigned char n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) {
                cp = n; // a C1 control character
                ++i;
            }
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string Value::describe() const {
    switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return scalar_.b ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(scalar_.u) + "`";
    case Kind::Signed: return "integer `" + std::to_string(scalar_.i) + "`";
    case Kind::Float: return "floating point `" + float_text(scalar_.f) + "`";
    case Kind::String: return "string " + debug_quoted(text_);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return "value";
}

nlohmann::json Value::to_nlohmann() const {
    switch (kind_) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return scalar_.b;
    case Kind::Unsigned: return scalar_.u;
    case Kind::Signed: return scalar_.i;
    case Kind::Float: return scalar_.f;
    case Kind::String: return text_;
    case Kind::Array: {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& v : items_) a.push_back(v.to_nlohmann());
        return a;
    }
    case Kind::Object: {
        nlohmann::json o = nlohmann::json::object();
        // Assigning through operator[] overwrites, which is what makes the last of a repeated name
        // count.
        for (const auto& m : members_) o[m.key] = m.value.to_nlohmann();
        return o;
    }
    }
    return nullptr;
}

} // namespace qx::json
