// The primitives of PTP datasets: little-endian integers, PTP strings (a u8
// count of UTF-16 units including the NUL, then the units), u32-counted arrays
// and typed property values; a bounds-checked Reader and an appending Writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "error/error.hpp"

namespace qx::ptp::data {

// PTP datatype codes of property values.
namespace datatype {
inline constexpr uint16_t UNDEFINED = 0x0000;
inline constexpr uint16_t INT8 = 0x0001;
inline constexpr uint16_t UINT8 = 0x0002;
inline constexpr uint16_t INT16 = 0x0003;
inline constexpr uint16_t UINT16 = 0x0004;
inline constexpr uint16_t INT32 = 0x0005;
inline constexpr uint16_t UINT32 = 0x0006;
inline constexpr uint16_t INT64 = 0x0007;
inline constexpr uint16_t UINT64 = 0x0008;
inline constexpr uint16_t INT128 = 0x0009;
inline constexpr uint16_t UINT128 = 0x000A;
// An array of the element type in the low bits (0x4001 to 0x400A).
inline constexpr uint16_t ARRAY = 0x4000;
inline constexpr uint16_t STR = 0xFFFF;
} // namespace datatype

// The longest PTP string: 254 units and the NUL.
inline constexpr size_t MAX_STRING_UNITS = 254;

// A typed property value, one alternative per PTP datatype.
class Value {
  public:
    // The scalar alternatives have no member initializers so that they stay
    // default-constructible inside this class; `Value::U32{}` is zero.
    struct I8 {
        int8_t value;
        bool operator==(const I8&) const = default;
    };
    struct U8 {
        uint8_t value;
        bool operator==(const U8&) const = default;
    };
    struct I16 {
        int16_t value;
        bool operator==(const I16&) const = default;
    };
    struct U16 {
        uint16_t value;
        bool operator==(const U16&) const = default;
    };
    struct I32 {
        int32_t value;
        bool operator==(const I32&) const = default;
    };
    struct U32 {
        uint32_t value;
        bool operator==(const U32&) const = default;
    };
    struct I64 {
        int64_t value;
        bool operator==(const I64&) const = default;
    };
    struct U64 {
        uint64_t value;
        bool operator==(const U64&) const = default;
    };
    // 128-bit values as two halves; on the wire the low half comes first.
    // I128 holds the two's-complement bits.
    struct I128 {
        uint64_t low;
        uint64_t high;
        bool operator==(const I128&) const = default;
    };
    struct U128 {
        uint64_t low;
        uint64_t high;
        bool operator==(const U128&) const = default;
    };
    struct Str {
        std::string value;
        bool operator==(const Str&) const = default;
    };
    struct Array {
        uint16_t element_type = datatype::UNDEFINED; // 0 to 10
        std::vector<Value> values;
        bool operator==(const Array&) const;
    };

    using Variant = std::variant<I8, U8, I16, U16, I32, U32, I64, U64, I128, U128, Str, Array>;

    template <typename T>
    static constexpr bool is_alternative =
        std::is_same_v<T, I8> || std::is_same_v<T, U8> || std::is_same_v<T, I16> || std::is_same_v<T, U16> ||
        std::is_same_v<T, I32> || std::is_same_v<T, U32> || std::is_same_v<T, I64> || std::is_same_v<T, U64> ||
        std::is_same_v<T, I128> || std::is_same_v<T, U128> || std::is_same_v<T, Str> || std::is_same_v<T, Array>;

    Value() = default; // I8 zero
    // A value from one of its alternatives: `Value v = Value::U32{7};`.
    template <typename T>
    requires is_alternative<std::remove_cvref_t<T>> Value(T&& alternative) : variant_(std::forward<T>(alternative)) {}

    const Variant& variant() const { return variant_; }

    template <typename T> const T* get() const { return std::get_if<T>(&variant_); }

    // The datatype code this value is written with (0x4000 | element type for
    // an array).
    uint16_t datatype() const;

    // The unsigned reading: an unsigned integer, a signed one that is not
    // negative, or a 128-bit one whose upper half is 0; none for anything else.
    std::optional<uint64_t> as_unsigned() const;

    // The text of a string value; null for anything else.
    const std::string* as_str() const;

    bool operator==(const Value& other) const { return variant_ == other.variant_; }

  private:
    Variant variant_;
};

inline bool Value::Array::operator==(const Array& other) const {
    return element_type == other.element_type && values == other.values;
}

// Reads from a byte slice. A successful read advances the position; a failed
// one leaves it where it was and fails with Protocol. Nothing is read past the
// slice, and no count read from the bytes sizes an allocation beyond what the
// remaining bytes could hold.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }

    Result<uint8_t> u8();
    Result<uint16_t> u16();
    Result<uint32_t> u32();
    Result<uint64_t> u64();
    Result<int8_t> i8();
    Result<int16_t> i16();
    Result<int32_t> i32();
    Result<int64_t> i64();

    // A PTP string. The stated units are consumed whole; the text ends at the
    // first NUL unit. Unpaired surrogates become U+FFFD.
    Result<std::string> string();

    Result<std::vector<uint16_t>> u16_array();
    Result<std::vector<uint32_t>> u32_array();

    // A value of the given datatype code.
    Result<Value> value(uint16_t datatype);

  private:
    template <typename T> Result<T> integer();
    Result<Value> scalar_or_string(uint16_t datatype);
    Result<Value> array(uint16_t element_type);

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Appends little-endian primitives to a growing byte vector. Never fails.
class Writer {
  public:
    Writer& u8(uint8_t v);
    Writer& u16(uint16_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& i8(int8_t v) { return u8(static_cast<uint8_t>(v)); }
    Writer& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    Writer& raw(std::span<const uint8_t> bytes);

    // A PTP string: empty text is one zero byte; otherwise at most 254 UTF-16
    // units (never ending on the first half of a surrogate pair), the count of
    // kept units + 1, the units and a NUL unit.
    Writer& string(std::string_view text);

    Writer& u16_array(std::span<const uint16_t> values);
    Writer& u32_array(std::span<const uint32_t> values);

    // The value alone in its wire form; an array writes its u32 count and then
    // each element (its element type is not written).
    Writer& value(const Value& v);

    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

  private:
    std::vector<uint8_t> out_;
};

// The Protocol error of a read that ran out of bytes: "dataset too short (what)".
error::Error too_short(std::string_view what);

} // namespace qx::ptp::data
