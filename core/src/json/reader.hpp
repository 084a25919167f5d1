// The core's positioned JSON reader: parsing (json/value.hpp), typed reads of
// single values, and Record, the reader of one record with named members.
//
// The messages name a fault as "missing field `x`", "duplicate field `x`",
// "invalid type: <found>, expected <what>", "invalid value: integer `N`,
// expected u32", "invalid length N, expected <what>", "unknown variant `x`,
// expected one of `a`, `b`, `c`", each with its place (ReadError::message adds
// " at line L column C").
//
// A record reader is a few lines:
//
//     Options o;
//     json::Record rec(value, "struct Options");
//     QX_JSON_CHECK(rec.required("path", o.path)
//                       .optional("resume", o.resume)
//                       .optional("mode", o.mode, read_mode)
//                       .finish());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace qx::json {

// --- Messages -------------------------------------------------------------

// "invalid type: <found>, expected <expected>", placed before an array or
// object and at the last character of any other value.
ReadError invalid_type(const Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>", at the value's last character.
ReadError invalid_value(const Value& found, std::string_view expected);
ReadError invalid_length(size_t length, std::string_view expected, Position at);
ReadError missing_field(std::string_view name, Position at);
ReadError duplicate_field(std::string_view name, Position at);
ReadError unknown_variant(std::string_view given, std::span<const std::string_view> variants, Position at);
// The expectation naming a set of words: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> variants);

// --- Single values --------------------------------------------------------

Read<bool> read_bool(const Value& v);          // expects "a boolean"
Read<std::string> read_string(const Value& v); // expects "a string"
Read<double> read_double(const Value& v);      // any number; expects "f64"
// Any integer from 0 to `max`; `type` names the target ("u32").
Read<uint64_t> read_unsigned(const Value& v, uint64_t max, std::string_view type);
// Any integer from `min` to `max`; `type` names the target ("i64").
Read<int64_t> read_signed(const Value& v, int64_t min, int64_t max, std::string_view type);
// Any value, copied as a dynamic JSON value.
Read<nlohmann::json> read_any(const Value& v);

// The index of the string among `names`; a value that is no string expects
// "variant identifier".
Read<size_t> read_variant(const Value& v, std::span<const std::string_view> names);

// An enumeration read from its JSON spelling.
template <typename E, size_t N> Read<E> read_enum(const Value& v, const std::pair<std::string_view, E> (&table)[N]) {
    std::string_view names[N];
    for (size_t k = 0; k < N; ++k) names[k] = table[k].first;
    size_t index = QX_JSON_TRY(read_variant(v, names));
    return table[index].second;
}

// The variant named by the member `tag` of a tagged record: in an object the
// tag may stand anywhere (given twice it is a duplicate, left out it is
// missing); in the array form it is the first element. Anything else expects
// `what` ("internally tagged enum JobRequest").
Read<size_t> read_tag(const Value& v, std::string_view tag, std::string_view what,
                      std::span<const std::string_view> variants);

namespace detail {
template <typename T> constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, int32_t>)
        return "i32";
    else
        return "i64";
}
} // namespace detail

// Reader<T>::read(value) -> Read<T> for the plain types; read<T> calls it.
template <typename T, typename Enable = void> struct Reader;

template <typename T> Read<T> read(const Value& v) { return Reader<T>::read(v); }

template <> struct Reader<bool> {
    static Read<bool> read(const Value& v) { return read_bool(v); }
};
template <> struct Reader<std::string> {
    static Read<std::string> read(const Value& v) { return read_string(v); }
};
template <> struct Reader<double> {
    static Read<double> read(const Value& v) { return read_double(v); }
};
template <> struct Reader<nlohmann::json> {
    static Read<nlohmann::json> read(const Value& v) { return read_any(v); }
};

template <typename T> struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Read<T> read(const Value& v) {
        if constexpr (std::is_unsigned_v<T>) {
            uint64_t n = QX_JSON_TRY(read_unsigned(v, std::numeric_limits<T>::max(), detail::integer_name<T>()));
            return static_cast<T>(n);
        } else {
            int64_t n = QX_JSON_TRY(read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                                detail::integer_name<T>()));
            return static_cast<T>(n);
        }
    }
};

// Null gives none; anything else is read as T.
template <typename F> auto optional_of(F read_item) {
    using T = typename std::invoke_result_t<F, const Value&>::value_type;
    return [read_item](const Value& v) -> Read<std::optional<T>> {
        if (v.is_null()) return std::optional<T>();
        T item = QX_JSON_TRY(read_item(v));
        return std::optional<T>(std::move(item));
    };
}

// An array whose elements are read by `read_item`; anything else expects "a sequence".
template <typename F> auto sequence_of(F read_item) {
    using T = typename std::invoke_result_t<F, const Value&>::value_type;
    return [read_item](const Value& v) -> Read<std::vector<T>> {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.items().size());
        for (const Value& item : v.items()) out.push_back(QX_JSON_TRY(read_item(item)));
        return out;
    };
}

// An object whose member values are read by `read_item` (of a name given twice
// the last value counts); anything else expects "a map".
template <typename F> auto map_of(F read_item) {
    using T = typename std::invoke_result_t<F, const Value&>::value_type;
    return [read_item](const Value& v) -> Read<std::map<std::string, T>> {
        if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
        std::map<std::string, T> out;
        for (const auto& m : v.members()) out[m.key] = QX_JSON_TRY(read_item(m.value));
        return out;
    };
}

template <typename T> struct Reader<std::optional<T>> {
    static Read<std::optional<T>> read(const Value& v) { return optional_of(&json::read<T>)(v); }
};
template <typename T> struct Reader<std::vector<T>> {
    static Read<std::vector<T>> read(const Value& v) { return sequence_of(&json::read<T>)(v); }
};
template <typename T> struct Reader<std::map<std::string, T>> {
    static Read<std::map<std::string, T>> read(const Value& v) { return map_of(&json::read<T>)(v); }
};

// --- Records --------------------------------------------------------------

// Reads one record: binds its fields in declared order, then `finish` walks
// the members in the order they stand in the text. Members the record does
// not know are skipped; a member given twice is refused ("duplicate field");
// after the walk the first required field left out, in declared order, is
// refused ("missing field"). The value and the field names must outlive the
// record.
class Record {
  public:
    // A record that must be a JSON object; `what` names it ("struct TransferOptions").
    Record(const Value& v, std::string_view what) : value_(v), what_(what) {}
    // A record given as an object, or as an array of its field values in
    // declared order from element `offset` on; `array_what` names the array
    // form in length errors ("struct ExcludeRule with 2 elements"). Optional
    // fields missing at the end of the array keep their defaults.
    Record(const Value& v, std::string_view what, std::string_view array_what, size_t offset = 0)
        : value_(v), what_(what), array_what_(array_what), array_allowed_(true), offset_(offset) {}

    // A field that must be given.
    template <typename T> Record& required(std::string_view name, T& target) {
        return bind(name, target, &json::read<T>, Presence::Required);
    }
    template <typename T, typename F> Record& required(std::string_view name, T& target, F read_fn) {
        return bind(name, target, std::move(read_fn), Presence::Required);
    }
    // A field that may be left out; the target keeps its value then.
    template <typename T> Record& optional(std::string_view name, T& target) {
        return bind(name, target, &json::read<T>, Presence::Optional);
    }
    template <typename T, typename F> Record& optional(std::string_view name, T& target, F read_fn) {
        return bind(name, target, std::move(read_fn), Presence::Optional);
    }
    // A field that may be left out or given as null; the target keeps its value then.
    template <typename T> Record& nullable(std::string_view name, T& target) {
        return bind(name, target, &json::read<T>, Presence::Nullable);
    }
    template <typename T, typename F> Record& nullable(std::string_view name, T& target, F read_fn) {
        return bind(name, target, std::move(read_fn), Presence::Nullable);
    }

    // A second name for a bound field: both names are one member, and a
    // duplicate of either is reported under the field's own name.
    Record& alias(std::string_view other, std::string_view field);
    // A member given twice is no error: its last value counts.
    Record& last_wins() {
        last_wins_ = true;
        return *this;
    }
    // Collects the members the record does not know (the last of a repeated one).
    Record& extra(std::map<std::string, nlohmann::json>& out) {
        extra_ = &out;
        return *this;
    }

    ReadStatus finish();

  private:
    enum class Presence : uint8_t { Required, Optional, Nullable };
    struct Field {
        std::string_view name;
        Presence presence;
        std::function<ReadStatus(const Value&)> read;
    };

    template <typename T, typename F> Record& bind(std::string_view name, T& target, F read_fn, Presence presence) {
        fields_.push_back({name, presence, [&target, read_fn = std::move(read_fn)](const Value& v) -> ReadStatus {
                               auto r = read_fn(v);
                               if (!r) return std::unexpected(std::move(r).error());
                               target = std::move(*r);
                               return {};
                           }});
        return *this;
    }

    size_t field_index(std::string_view key) const;
    ReadStatus read_field(const Field& f, const Value& v) const;
    ReadStatus finish_object();
    ReadStatus finish_array();

    const Value& value_;
    std::string_view what_;
    std::string_view array_what_;
    bool array_allowed_ = false;
    size_t offset_ = 0;
    bool last_wins_ = false;
    std::map<std::string, nlohmann::json>* extra_ = nullptr;
    std::vector<Field> fields_;
    std::vector<std::pair<std::string_view, std::string_view>> aliases_;
};

// Parses `text` as one value and reads it with `read_fn`.
template <typename F> auto parse_with(std::string_view text, F read_fn) -> std::invoke_result_t<F, const Value&> {
    Value v = QX_JSON_TRY(parse(text));
    return read_fn(v);
}

} // namespace qx::json
