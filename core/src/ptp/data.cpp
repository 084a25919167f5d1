/*
 * Decodes and builds the little-endian pieces that datasets are made of. Reader moves one position
 * through a span, checking what remains before it touches a byte, and reads made of several
 * smaller ones hold a Rewind so that a failure midway restores the position. Reader::value picks
 * array or scalar_or_string from the datatype code, and array calls scalar_or_string per element,
 * so arrays do not nest when read. Writer::value mirrors this from the variant but leaves the
 * datatype code to its caller, who can get it from Value::datatype.
 */
#include "ptp/data.hpp"

#include <algorithm>
#include <cstdio>

#include "text/utf.hpp"

namespace qx::ptp::data {

namespace {

// Wire width of a scalar datatype (1 to 10); 0 for any other code.
size_t scalar_width(uint16_t datatype) {
    switch (datatype) {
    case datatype::INT8:
    case datatype::UINT8: return 1;
    case datatype::INT16:
    case datatype::UINT16: return 2;
    case datatype::INT32:
    case datatype::UINT32: return 4;
    case datatype::INT64:
    case datatype::UINT64: return 8;
    case datatype::INT128:
    case datatype::UINT128: return 16;
    default: return 0;
    }
}

bool is_array_type(uint16_t datatype) {
    // A range test, because STR (0xFFFF) also has the 0x4000 bit set and a mask test would take
    // strings for arrays. 0x4000 itself passes with element type 0; such an array decodes only
    // when its count is 0.
    return datatype >= datatype::ARRAY && datatype <= (datatype::ARRAY | datatype::UINT128);
}

error::Error unknown_datatype(uint16_t datatype) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "unknown data type 0x%04x", static_cast<unsigned>(datatype));
    return error::Error::protocol(buf);
}

// Restores the reader's position unless the read it guards succeeded.
class Rewind {
  public:
    Rewind(size_t& pos) : pos_(pos), saved_(pos) {}
    // Runs on every way out, including the early returns of QX_TRY, so a guarded read needs no
    // cleanup of its own. The guard has to be created before the first byte is consumed.
    ~Rewind() {
        if (!kept_) pos_ = saved_;
    }
    void keep() { kept_ = true; }

  private:
    size_t& pos_;
    size_t saved_;
    bool kept_ = false;
};

} // namespace

error::Error too_short(std::string_view what) {
    return error::Error::protocol("dataset too short (" + std::string(what) + ")");
}

// ---- Value ----

uint16_t Value::datatype() const {
    // Array and Str are answered first because their variant index is no datatype code: U128 at
    // index 9 correctly gives 0x000A, but Str at index 10 would give 0x000B. An array of U16 gives
    // 0x4004.
    if (const auto* a = get<Array>()) return static_cast<uint16_t>(datatype::ARRAY | a->element_type);
    if (get<Str>()) return datatype::STR;
    // The scalar alternatives are declared in datatype order, 0x0001 first.
    return static_cast<uint16_t>(variant_.index() + 1);
}

std::optional<uint64_t> Value::as_unsigned() const {
    return std::visit(
        [](const auto& v) -> std::optional<uint64_t> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, U8> || std::is_same_v<T, U16> || std::is_same_v<T, U32> ||
                          std::is_same_v<T, U64>) {
                return v.value;
            } else if constexpr (std::is_same_v<T, I8> || std::is_same_v<T, I16> || std::is_same_v<T, I32> ||
                                 std::is_same_v<T, I64>) {
                if (v.value < 0) return std::nullopt;
                return static_cast<uint64_t>(v.value);
            } else if constexpr (std::is_same_v<T, I128> || std::is_same_v<T, U128>) {
                // One test covers both types: a negative I128 has its top bit set in the high
                // half, so it is refused along with values too large for 64 bits.
                if (v.high != 0) return std::nullopt;
                return v.low;
            } else {
                return std::nullopt;
            }
        },
        variant_);
}

const std::string* Value::as_str() const {
    // The pointer refers into this Value and lasts only as long as the string it holds.
    const Str* s = get<Str>();
    return s ? &s->value : nullptr;
}

// ---- Reader ----

template <typename T> Result<T> Reader::integer() {
    if (remaining() < sizeof(T)) return fail(too_short("bytes"));
    using U = std::make_unsigned_t<T>;
    U v = 0;
    // Assembled in the unsigned type so that no shift involves a sign; the final cast restores it.
    // Bytes 34 12 give 0x1234, and FE FF read as int16_t gives -2.
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | (static_cast<U>(bytes_[pos_ + i]) << (8 * i)));
    pos_ += sizeof(T);
    return static_cast<T>(v);
}

Result<uint8_t> Reader::u8() { return integer<uint8_t>(); }
Result<uint16_t> Reader::u16() { return integer<uint16_t>(); }
Result<uint32_t> Reader::u32() { return integer<uint32_t>(); }
Result<uint64_t> Reader::u64() { return integer<uint64_t>(); }
Result<int8_t> Reader::i8() { return integer<int8_t>(); }
Result<int16_t> Reader::i16() { return integer<int16_t>(); }
Result<int32_t> Reader::i32() { return integer<int32_t>(); }
Result<int64_t> Reader::i64() { return integer<int64_t>(); }

Result<std::string> Reader::string() {
    if (remaining() < 1) return fail(too_short("bytes"));
    // The count is only peeked at; the position moves once, after the size check, so a failed read
    // needs no Rewind. Being one byte, it is at most 255 and fits the 256-unit buffer.
    size_t count = bytes_[pos_];
    if (remaining() - 1 < 2 * count) return fail(too_short("bytes"));
    const uint8_t* p = bytes_.data() + pos_ + 1;
    char16_t units[256];
    size_t n = 0;
    for (; n < count; ++n) {
        char16_t u = static_cast<char16_t>(p[2 * n] | (p[2 * n + 1] << 8));
        if (u == 0) break;
        units[n] = u;
    }
    // Advances by the stated count, not by n, so the next field is found even when a NUL came
    // early. A count of 3 with units 'A', 0, 'B' returns "A" and consumes 7 bytes.
    pos_ += 1 + 2 * count;
    return text::utf16_to_utf8(std::u16string_view(units, n));
}

Result<std::vector<uint16_t>> Reader::u16_array() {
    Rewind rewind(pos_);
    uint32_t count = QX_TRY(u32());
    // Dividing the remainder avoids overflow in count * 2 and bounds the allocation below. With 9
    // bytes left at most 4 elements pass, so the dereferences in the loop always find a value.
    if (count > remaining() / 2) return fail(too_short("u16 array"));
    std::vector<uint16_t> out(count);
    for (auto& v : out) v = *integer<uint16_t>();
    rewind.keep();
    return out;
}

Result<std::vector<uint32_t>> Reader::u32_array() {
    Rewind rewind(pos_);
    uint32_t count = QX_TRY(u32());
    // The same bound as in u16_array, with four bytes per element: 7 remaining bytes hold one.
    if (count > remaining() / 4) return fail(too_short("u32 array"));
    std::vector<uint32_t> out(count);
    for (auto& v : out) v = *integer<uint32_t>();
    rewind.keep();
    return out;
}

Result<Value> Reader::scalar_or_string(uint16_t type) {
    switch (type) {
    case datatype::INT8: return Value(Value::I8{QX_TRY(i8())});
    case datatype::UINT8: return Value(Value::U8{QX_TRY(u8())});
    case datatype::INT16: return Value(Value::I16{QX_TRY(i16())});
    case datatype::UINT16: return Value(Value::U16{QX_TRY(u16())});
    case datatype::INT32: return Value(Value::I32{QX_TRY(i32())});
    case datatype::UINT32: return Value(Value::U32{QX_TRY(u32())});
    case datatype::INT64: return Value(Value::I64{QX_TRY(i64())});
    case datatype::UINT64: return Value(Value::U64{QX_TRY(u64())});
    case datatype::INT128:
    case datatype::UINT128: {
        // Checked for both halves at once, so neither u64 below can fail and the low half is never
        // consumed alone.
        if (remaining() < 16) return fail(too_short("bytes"));
        uint64_t low = *u64();
        uint64_t high = *u64();
        if (type == datatype::INT128) return Value(Value::I128{low, high});
        return Value(Value::U128{low, high});
    }
    case datatype::STR: return Value(Value::Str{QX_TRY(string())});
    default: return fail(unknown_datatype(type));
    }
}

Result<Value> Reader::array(uint16_t element_type) {
    uint32_t count = QX_TRY(u32());
    // A first bound that holds for any element type, since none takes less than one byte. Wider
    // types are caught by the element reads.
    if (count > remaining()) return fail(too_short("array"));
    Value::Array a;
    a.element_type = element_type;
    size_t width = scalar_width(element_type);
    // Reserves no more than the remaining bytes can hold: a count of 100 UINT32 with 100 bytes
    // left reserves 25, and the 26th read fails. Width 0 is skipped to avoid dividing by zero.
    if (width != 0) a.values.reserve(std::min<size_t>(count, remaining() / width));
    for (uint32_t i = 0; i < count; ++i) a.values.push_back(QX_TRY(scalar_or_string(element_type)));
    return Value(std::move(a));
}

Result<Value> Reader::value(uint16_t type) {
    // array has no guard of its own and may stop partway: three UINT16 with 5 bytes after the
    // count read two elements, then fail. This guard returns the position to before the count.
    Rewind rewind(pos_);
    Result<Value> v =
        is_array_type(type) ? array(static_cast<uint16_t>(type & ~datatype::ARRAY)) : scalar_or_string(type);
    if (v) rewind.keep();
    return v;
}

// ---- Writer ----

Writer& Writer::u8(uint8_t v) {
    out_.push_back(v);
    return *this;
}

Writer& Writer::u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

Writer& Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::raw(std::span<const uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

Writer& Writer::string(std::string_view text) {
    if (text.empty()) return u8(0);
    std::u16string units = text::utf8_to_utf16(text);
    // The cap keeps the count, which includes the NUL, within its single byte: 254 + 1 = 255.
    size_t kept = std::min(units.size(), MAX_STRING_UNITS);
    // If unit 254 of a longer text is the first half of a pair, 253 units are kept and the count
    // becomes 254.
    if (units[kept - 1] >= 0xD800 && units[kept - 1] <= 0xDBFF) --kept; // never split a pair
    u8(static_cast<uint8_t>(kept + 1));
    for (size_t i = 0; i < kept; ++i) u16(units[i]);
    return u16(0);
}

Writer& Writer::u16_array(std::span<const uint16_t> values) {
    u32(static_cast<uint32_t>(values.size()));
    for (uint16_t v : values) u16(v);
    return *this;
}

Writer& Writer::u32_array(std::span<const uint32_t> values) {
    u32(static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) u32(v);
    return *this;
}

Writer& Writer::value(const Value& v) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Value::I8>)
                i8(x.value);
            else if constexpr (std::is_same_v<T, Value::U8>)
                u8(x.value);
            else if constexpr (std::is_same_v<T, Value::I16>)
                i16(x.value);
            else if constexpr (std::is_same_v<T, Value::U16>)
                u16(x.value);
            else if constexpr (std::is_same_v<T, Value::I32>)
                i32(x.value);
            else if constexpr (std::is_same_v<T, Value::U32>)
                u32(x.value);
            else if constexpr (std::is_same_v<T, Value::I64>)
                i64(x.value);
            else if constexpr (std::is_same_v<T, Value::U64>)
                u64(x.value);
            else if constexpr (std::is_same_v<T, Value::I128> || std::is_same_v<T, Value::U128>) {
                // Low half first, the order in which scalar_or_string reads them back.
                u64(x.low);
                u64(x.high);
            } else if constexpr (std::is_same_v<T, Value::Str>) {
                string(x.value);
            } else {
                // Array arrives here by elimination; a new alternative without its own branch
                // would land here too and fail to compile unless it had a similar `values` member.
                u32(static_cast<uint32_t>(x.values.size()));
                // Elements are written by their own alternative and element_type is not consulted,
                // so the two have to agree for a reader to get the same values back.
                for (const Value& e : x.values) value(e);
            }
        },
        v.variant());
    return *this;
}

} // namespace qx::ptp::data
