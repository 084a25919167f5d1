/*
 * Checks the reading and writing of dataset fields: integers, counted strings, counted arrays, and
 * values whose type is given by a 16-bit code. A Reader walks a byte buffer and moves its position
 * only when a whole field was read; a Writer appends fields to a buffer of its own. Most tests
 * compare with bytes written out by hand, and the value and long string tests also pass data from
 * one class to the other. A failed read must give a Protocol error with an exact text, which tells
 * a field that ran out of bytes from an array whose count cannot be true.
 */
#include "ptp/data.hpp"
#include "text/utf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qx::ptp::data;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the units alone, low byte first. The count byte and the terminator are left to the
// caller, so a test can leave them out or make them wrong. Surrogates pass through unpaired as
// well.
Bytes utf16le(std::u16string_view units) {
    Bytes b;
    for (char16_t u : units) {
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The checks are non-fatal, so a loop over cases goes on after a mismatch; `what` is then the only
// sign of which case it was.
void expect_protocol(const qx::error::Error& e, const std::string& text, const std::string& what) {
    EXPECT_TRUE(e.is(qx::error::Error::Variant::Protocol)) << what;
    EXPECT_EQ(e.text(), text) << what;
}

} // namespace

// After u16 and u32 the position is 6 and three bytes are left, so the next u32 fails. The u16
// after it must still find 07 08, which it could not if the failed read had used up bytes.
TEST(PtpReader, IntegersAreLittleEndianAndBounded) {
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    Reader r(b);
    EXPECT_EQ(*r.u16(), 0x0201);
    EXPECT_EQ(*r.u32(), 0x06050403u);
    EXPECT_EQ(r.position(), 6u);
    auto too_long = r.u32();
    ASSERT_FALSE(too_long);
    expect_protocol(too_long.error(), "dataset too short (bytes)", "u32 past the end");
    EXPECT_EQ(r.position(), 6u); // a failed read does not move
    EXPECT_EQ(*r.u16(), 0x0807);
    EXPECT_EQ(*r.i8(), -1);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.u8());

    const Bytes w = {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12};
    Reader r64(w);
    EXPECT_EQ(*r64.u64(), 0x123456789ABCDEF0u);
    Reader neg(w);
    // The same first two bytes, F0 DE, read as signed: 0xDEF0 is -8464.
    EXPECT_EQ(*neg.i16(), static_cast<int16_t>(0xDEF0));
}

// The first byte counts 16-bit units, the terminator included, and a good read uses 1 + 2 * count
// bytes even when the text ends sooner. In the first case the count is 5, so 11 bytes are used:
// "c" after the NUL is dropped from the text but still skipped, and 0x77 is left for the next
// field.
TEST(PtpReader, Strings) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::string> text; // none: "dataset too short (bytes)"
        // Where the reader must stand afterwards. It is 0 for the failures, since not even the
        // count byte may be used up by a string that is cut short.
        size_t consumed;
    };
    // A NUL unit is built as std::u16string(1, 0) because a literal holding just a NUL would turn
    // into an empty view. An unpaired surrogate is expected as U+FFFD (EF BF BD) and does not fail
    // the read.
    const Case cases[] = {
        {"ends at the first NUL",
         concat({{5},
                 utf16le(u"ab"),
                 utf16le(std::u16string(1, 0)),
                 utf16le(u"c"),
                 utf16le(std::u16string(1, 0)),
                 {0x77}}),
         "ab", 11},
        {"count 0", {0, 0x41, 0}, "", 1},
        {"only a NUL", {1, 0, 0}, "", 3},
        {"no terminator", concat({{2}, utf16le(u"ab")}), "ab", 5},
        {"non-ASCII", concat({{3}, utf16le(u"\u00e9\u20ac"), {0, 0}}), "\xC3\xA9\xE2\x82\xAC", 7},
        {"surrogate pair", concat({{3}, utf16le(u"\U0001F600"), {0, 0}}), "\xF0\x9F\x98\x80", 7},
        {"unpaired surrogate", concat({{3}, utf16le(std::u16string{0xD83D, u'x'}), {0, 0}}), "\xEF\xBF\xBDx", 7},
        {"empty buffer", {}, std::nullopt, 0},
        {"count 3, 4 bytes left", {3, 0x61, 0, 0x62, 0}, std::nullopt, 0},
        {"count 255, nothing after", {255}, std::nullopt, 0},
        {"odd byte short", {1, 0x61}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        auto s = r.string();
        if (c.text) {
            ASSERT_TRUE(s) << c.what << ": " << s.error().text();
            EXPECT_EQ(*s, *c.text) << c.what;
        } else {
            ASSERT_FALSE(s) << c.what;
            expect_protocol(s.error(), "dataset too short (bytes)", c.what);
        }
        EXPECT_EQ(r.position(), c.consumed) << c.what;
    }
}

// An array is a 32-bit count followed by its elements. The error tells which part was missing:
// "(bytes)" for the count, "(u16 array)" or "(u32 array)" for the elements. A count of 0xFFFFFFFF
// with one element behind it must end in that error too.
TEST(PtpReader, Arrays) {
    struct Case {
        const char* what;
        bool wide; // u32 elements
        Bytes bytes;
        std::optional<std::vector<uint32_t>> values;
        const char* error;
    };
    const Case cases[] = {
        {"u16 three",
         false,
         {3, 0, 0, 0, 1, 0x10, 2, 0x10, 3, 0x10},
         std::vector<uint32_t>{0x1001, 0x1002, 0x1003},
         ""},
        {"u16 empty", false, {0, 0, 0, 0}, std::vector<uint32_t>{}, ""},
        {"u16 no count", false, {1, 0, 0}, std::nullopt, "dataset too short (bytes)"},
        {"u16 one short", false, {2, 0, 0, 0, 1, 0, 2}, std::nullopt, "dataset too short (u16 array)"},
        {"u16 huge count", false, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0}, std::nullopt, "dataset too short (u16 array)"},
        {"u32 two", true, {2, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0x80}, std::vector<uint32_t>{0x00010001, 0x80000002}, ""},
        {"u32 one short", true, {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, std::nullopt, "dataset too short (u32 array)"},
        {"u32 huge count", true, {0xFF, 0xFF, 0xFF, 0x7F}, std::nullopt, "dataset too short (u32 array)"},
        {"u32 no count", true, {}, std::nullopt, "dataset too short (bytes)"},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        // The two array calls return different types, so their results are brought into one shape
        // for the checks below: one of `got` and `err` is set, never both.
        std::optional<std::vector<uint32_t>> got;
        std::optional<qx::error::Error> err;
        if (c.wide) {
            auto a = r.u32_array();
            if (a)
                got = *a;
            else
                err = a.error();
        } else {
            auto a = r.u16_array();
            // The u16 elements are widened so that one table can hold the expected values of both
            // kinds.
            if (a)
                got = std::vector<uint32_t>(a->begin(), a->end());
            else
                err = a.error();
        }
        if (c.values) {
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(*got, *c.values) << c.what;
            EXPECT_EQ(r.position(), c.bytes.size()) << c.what;
        } else {
            ASSERT_TRUE(err) << c.what;
            expect_protocol(*err, c.error, c.what);
            // The count itself was readable in the "one short" cases, so the reader has to go back
            // over it to stand at 0 again.
            EXPECT_EQ(r.position(), 0u) << c.what;
        }
    }
}

// An array's type code is 0x4000 plus that of its elements: 0x4006 holds 0x0006 values. 128-bit
// values are given as two halves, the low one first, so bytes 1 to 8 make 0x0807060504030201. The
// empty arrays show that a value keeps its element type without any element to take it from;
// otherwise datatype() could not return 0x4004.
TEST(PtpReader, ValuesOfEveryDatatype) {
    struct Case {
        uint16_t type;
        Bytes bytes;
        Value value;
    };
    const Bytes sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Case cases[] = {
        {0x0001, {0xFE}, Value::I8{-2}},
        {0x0002, {0xFE}, Value::U8{0xFE}},
        {0x0003, {0xFE, 0xFF}, Value::I16{-2}},
        {0x0004, {0x34, 0x12}, Value::U16{0x1234}},
        {0x0005, {0xFF, 0xFF, 0xFF, 0xFF}, Value::I32{-1}},
        {0x0006, {0x78, 0x56, 0x34, 0x12}, Value::U32{0x12345678}},
        {0x0007, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Value::I64{-1}},
        {0x0008, {8, 7, 6, 5, 4, 3, 2, 1}, Value::U64{0x0102030405060708}},
        {0x0009, sixteen, Value::I128{0x0807060504030201, 0x100F0E0D0C0B0A09}},
        {0x000A, sixteen, Value::U128{0x0807060504030201, 0x100F0E0D0C0B0A09}},
        {0xFFFF, concat({{3}, utf16le(u"hi"), {0, 0}}), Value::Str{"hi"}},
        {0x4006,
         {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
         Value::Array{0x0006, {Value::U32{1}, Value::U32{2}, Value::U32{3}}}},
        {0x4002, {2, 0, 0, 0, 0xAA, 0xBB}, Value::Array{0x0002, {Value::U8{0xAA}, Value::U8{0xBB}}}},
        {0x400A, concat({{1, 0, 0, 0}, sixteen}),
         Value::Array{0x000A, {Value::U128{0x0807060504030201, 0x100F0E0D0C0B0A09}}}},
        {0x4000, {0, 0, 0, 0}, Value::Array{0x0000, {}}},
        {0x4004, {0, 0, 0, 0}, Value::Array{0x0004, {}}},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        auto v = r.value(c.type);
        ASSERT_TRUE(v) << std::hex << c.type << ": " << v.error().text();
        EXPECT_EQ(*v, c.value) << std::hex << c.type;
        EXPECT_EQ(v->datatype(), c.type) << std::hex << c.type;
        EXPECT_EQ(r.position(), c.bytes.size()) << std::hex << c.type;

        // Written back, the value gives the same bytes.
        Writer w;
        w.value(*v);
        EXPECT_EQ(w.data(), c.bytes) << std::hex << c.type;

        // Every shorter prefix fails without moving the reader.
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            Reader cut(std::span(c.bytes).first(n));
            auto bad = cut.value(c.type);
            EXPECT_FALSE(bad) << std::hex << c.type << " cut at " << std::dec << n;
            // For 0x4006 cut at 12 bytes, the count and two elements are there and the third is
            // not; the position must still be 0, not 12.
            EXPECT_EQ(cut.position(), 0u);
        }
    }
}

// An array fails at one of two points. A count above the number of bytes left is refused at once
// with "(array)", as with 4 elements and 3 bytes. A count of 4 with 12 bytes left gets past that,
// and the fourth 32-bit element then runs out with "(bytes)". Element type 0 is refused only when
// there is an element to read: the same code with a count of 0 is accepted in the test above.
TEST(PtpReader, RefusesUnknownTypesAndLyingArrays) {
    struct Case {
        uint16_t type;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {0x0000, {1, 2, 3, 4}, "unknown data type 0x0000"},
        {0x000B, {1, 2, 3, 4}, "unknown data type 0x000b"},
        {0x00FF, {1, 2, 3, 4}, "unknown data type 0x00ff"},
        {0x400B, {0, 0, 0, 0}, "unknown data type 0x400b"},
        {0x4FFF, {0, 0, 0, 0}, "unknown data type 0x4fff"},
        {0x8006, {0, 0, 0, 0}, "unknown data type 0x8006"},
        {0x4000, {1, 0, 0, 0, 7}, "unknown data type 0x0000"}, // element type 0
        {0x4006, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "dataset too short (array)"},
        {0x4002, {4, 0, 0, 0, 1, 2, 3}, "dataset too short (array)"}, // count above the remaining bytes
        {0x4006, {4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "dataset too short (bytes)"},
        {0x4006, {1, 0, 0}, "dataset too short (bytes)"},
        {0xFFFF, {}, "dataset too short (bytes)"},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        auto v = r.value(c.type);
        ASSERT_FALSE(v) << std::hex << c.type;
        expect_protocol(v.error(), c.error, std::to_string(c.type));
        EXPECT_EQ(r.position(), 0u);
    }
}

// An empty string is the count byte 0 alone, with no terminator. Any other has its terminator
// counted: "ab" gives 3 and takes 1 + 2 * 3 = 7 bytes. A character outside the 16-bit range counts
// as two units.
TEST(PtpWriter, StringsAreByteExact) {
    Writer w;
    w.string("");
    EXPECT_EQ(w.data(), Bytes{0});

    Writer ab;
    ab.string("ab");
    // The extra parentheses keep the commas of the braced list from being taken for macro
    // arguments.
    EXPECT_EQ(ab.data(), (Bytes{3, 'a', 0, 'b', 0, 0, 0}));

    Writer emoji;
    emoji.string("\xF0\x9F\x98\x80");
    EXPECT_EQ(emoji.data(), (Bytes{3, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

// The count byte holds at most 255, terminator included, which leaves 254 units of text. With 253
// letters and a pair the text has 255 units, and a cut at 254 would keep half the pair; that half
// is dropped as well, so 253 units stay and the count is 254. With 252 letters the pair ends
// exactly at 254 and is kept.
TEST(PtpWriter, LongStringsAreCutWithoutSplittingAPair) {
    struct Case {
        const char* what;
        std::string text;
        size_t count; // count byte: kept units + 1
    };
    const std::string emoji = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"254 units fit", std::string(254, 'x'), 255},
        {"300 units cut", std::string(300, 'x'), 255},
        {"pair split at 254", std::string(253, 'a') + emoji, 254},
        {"pair ends at 254", std::string(252, 'a') + emoji, 255},
        {"pair after 254", std::string(254, 'a') + emoji, 255},
    };
    for (const Case& c : cases) {
        Writer w;
        w.string(c.text);
        const Bytes& b = w.data();
        // This one is fatal because the lines below index from the end of the buffer.
        ASSERT_EQ(b.size(), 1 + 2 * c.count) << c.what;
        EXPECT_EQ(b[0], c.count) << c.what;
        EXPECT_EQ(b[b.size() - 2], 0) << c.what;
        EXPECT_EQ(b[b.size() - 1], 0) << c.what;

        Reader r(b);
        auto back = r.string();
        ASSERT_TRUE(back);
        // The expected text is cut in UTF-16 units, not in UTF-8 bytes, because the limit counts
        // units. For a text that fits, the cut takes nothing away.
        EXPECT_EQ(*back, qx::text::utf16_to_utf8(qx::text::utf8_to_utf16(c.text).substr(0, c.count - 1))) << c.what;
    }
}

TEST(PtpWriter, IntegersAndArraysAreByteExact) {
    Writer w;
    const uint16_t ops[] = {0x1001, 0x9805};
    const uint32_t ids[] = {0x00010001};
    // Each call returns the writer, so the fields land in the order of the chain with no padding:
    // 1 + 2 + 4 + 8 + 8 + 8 + 4 = 35 bytes. The last array is empty and leaves just its four-byte
    // count of 0.
    w.u8(0xAB).i16(-2).u32(0x01020304).i64(-1).u16_array(ops).u32_array(ids).u32_array({});
    EXPECT_EQ(w.data(),
              (Bytes{0xAB, 0xFE, 0xFF, 4,    3,    2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0,
                     0,    0x01, 0x10, 0x05, 0x98, 1, 0, 0,    0,    0x01, 0,    0x01, 0,    0,    0,    0, 0}));
}

// A reading exists only for an integer from 0 up to the largest 64-bit value. Signed types give
// one when they are not negative, and 128-bit types when their high half is 0, so {42, 0} reads as
// 42 and {42, 1} as nothing. The string "12" is not parsed, and an array of one number is not
// unwrapped.
TEST(PtpValue, UnsignedReading) {
    struct Case {
        Value value;
        std::optional<uint64_t> reading;
    };
    const Case cases[] = {
        {Value::U8{7}, 7},
        {Value::U16{0xFFFF}, 0xFFFF},
        {Value::U32{0xFFFFFFFF}, 0xFFFFFFFF},
        {Value::U64{0xFFFFFFFFFFFFFFFF}, 0xFFFFFFFFFFFFFFFF},
        {Value::I8{5}, 5},
        {Value::I8{-1}, std::nullopt},
        {Value::I32{-5}, std::nullopt},
        {Value::I64{0}, 0},
        {Value::U128{42, 0}, 42},
        {Value::U128{42, 1}, std::nullopt},
        {Value::I128{0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, std::nullopt},
        {Value::Str{"12"}, std::nullopt},
        {Value::Array{6, {Value::U32{1}}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.as_unsigned(), c.reading) << c.value.datatype();

    Value s = Value::Str{"name.jpg"};
    ASSERT_NE(s.as_str(), nullptr);
    EXPECT_EQ(*s.as_str(), "name.jpg");
    // Asking a number for its string gives a null pointer, so a caller has to test the result
    // before using it.
    EXPECT_EQ(Value(Value::U32{1}).as_str(), nullptr);
    // A default Value has type 0x0001, the code of I8, so its type does not tell it from a real
    // 8-bit value.
    EXPECT_EQ(Value().datatype(), 0x0001);
}
