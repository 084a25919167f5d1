/*
 * Checks how container headers and their parameter words are turned into bytes and back. Helpers
 * build the input bytes by hand, apart from the encoder under test, so an error made alike in
 * encoding and decoding still shows. The tests go from parsing a header, through refusing bad
 * ones, to the parameter words after it and a round trip. Throughout, a header takes 12 bytes,
 * integers are little-endian, and a length of 0xFFFFFFFF stands for one that is not stated.
 */
#include "ptp/container.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx::ptp::container;

namespace {

using Bytes = std::vector<uint8_t>;

// The cast keeps the low eight bits, so the low byte goes first: 0x1009 becomes 09 10.
void put_u16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The fields take 4 + 2 + 2 + 4 = 12 bytes. Nothing is checked here, so a test can state a length
// or type that the parser has to refuse.
Bytes header_bytes(uint32_t length, uint16_t type, uint16_t code, uint32_t tid) {
    Bytes b;
    put_u32(b, length);
    put_u16(b, type);
    put_u16(b, code);
    put_u32(b, tid);
    return b;
}

// A response whose header states `length` and whose buffer holds `present`
// bytes; the parameter words count 1, 2, 3, ...
Bytes response_of_length(uint32_t length, size_t present) {
    Bytes b = header_bytes(length, 3, 0x2001, 9);
    // Whole words are added until the buffer is long enough, then the resize cuts the surplus. For
    // 18 bytes the buffer grows 12, 16, 20 and is cut to 18, which leaves half of word 2.
    for (uint32_t i = 1; b.size() < present; ++i) put_u32(b, i);
    b.resize(present);
    return b;
}

} // namespace

// The buffer holds 13 bytes while the header states 0x20, so parsing a header must not demand that
// the stated bytes are there.
TEST(PtpHeader, ParsesEveryField) {
    Bytes b = header_bytes(0x20, 2, 0x1009, 0xAABBCCDD);
    b.push_back(0xEE); // bytes after the header are not the header's business
    auto h = Header::parse(b);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->length, 0x20u);
    EXPECT_EQ(h->type, Type::Data);
    EXPECT_EQ(h->code, 0x1009);
    EXPECT_EQ(h->transaction_id, 0xAABBCCDDu);
}

TEST(PtpHeader, UnstatedLengthIsAbsent) {
    auto h = Header::parse(header_bytes(0xFFFFFFFF, 2, 0x1009, 1));
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->length.has_value());
}

// The checks run in the order size, type, length, and the first to fail names the error. The
// 11-byte row has an unknown type as well (0x0C0C), yet its size is reported. The smallest length
// accepted is 12, the header itself.
TEST(PtpHeader, RefusesBadHeaders) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;
    };
    const Case cases[] = {
        {"empty", {}, "container header is 0 bytes"},
        {"11 bytes", Bytes(11, 0x0C), "container header is 11 bytes"},
        {"type 0", header_bytes(12, 0, 0x2001, 1), "unknown container type 0"},
        {"type 5", header_bytes(12, 5, 0x2001, 1), "unknown container type 5"},
        {"type 65535", header_bytes(12, 0xFFFF, 0x2001, 1), "unknown container type 65535"},
        {"length 8", header_bytes(8, 3, 0x2001, 1), "container length 8"},
        {"length 0", header_bytes(0, 3, 0x2001, 1), "container length 0"},
        {"length 11", header_bytes(11, 3, 0x2001, 1), "container length 11"},
        // The type is checked before the length.
        {"type and length", header_bytes(3, 7, 0x2001, 1), "unknown container type 7"},
    };
    for (const Case& c : cases) {
        auto h = Header::parse(c.bytes);
        ASSERT_FALSE(h) << c.what;
        EXPECT_TRUE(h.error().is(qx::error::Error::Variant::Protocol)) << c.what;
        EXPECT_EQ(h.error().text(), c.text) << c.what;
        // Params::decode gives the same errors.
        auto p = Params::decode(c.bytes);
        ASSERT_FALSE(p) << c.what;
        EXPECT_EQ(p.error().text(), c.text) << c.what;
    }
}

TEST(PtpHeader, EncodeWritesLittleEndianAndUnstatedLength) {
    Header h{.length = 0x01020304, .type = Type::Data, .code = 0x100D, .transaction_id = 0x0A0B0C0D};
    auto a = h.encode();
    EXPECT_EQ(Bytes(a.begin(), a.end()), header_bytes(0x01020304, 2, 0x100D, 0x0A0B0C0D));
    // An absent length must be written as 0xFFFFFFFF, and the parse below must bring it back as
    // absent for the two headers to compare equal.
    h.length.reset();
    a = h.encode();
    EXPECT_EQ(Bytes(a.begin(), a.end()), header_bytes(0xFFFFFFFF, 2, 0x100D, 0x0A0B0C0D));
    auto back = Header::parse(a);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

// The number of words is the smaller of stated length and buffer size, less 12, divided by 4 and
// rounded down, and at most 5. For 40/40 that is 28 / 4 = 7, cut to 5; for 40/20 it is 8 / 4 = 2;
// for 16/15 it is 3 / 4 = 0.
TEST(PtpParams, DecodeCountsWholeWordsWithinTheStatedLength) {
    struct Case {
        uint32_t length;
        size_t present;
        std::vector<uint32_t> params;
    };
    const Case cases[] = {
        {12, 12, {}},
        {32, 32, {1, 2, 3, 4, 5}},
        {40, 40, {1, 2, 3, 4, 5}}, // never more than five
        {24, 32, {1, 2, 3}},       // bytes beyond the stated length are not read
        {40, 20, {1, 2}},          // fewer bytes than stated: the whole buffer
        {0xFFFFFFFF, 20, {1, 2}},  // unstated length: the whole buffer
        {18, 18, {1}},             // a trailing partial word is ignored
        {12, 30, {}},
        {16, 15, {}}, // the buffer ends inside the first word
    };
    for (const Case& c : cases) {
        auto p = Params::decode(response_of_length(c.length, c.present));
        ASSERT_TRUE(p) << c.length << "/" << c.present;
        EXPECT_EQ(p->type, Type::Response);
        EXPECT_EQ(p->code, 0x2001);
        EXPECT_EQ(p->transaction_id, 9u);
        EXPECT_EQ(p->params, c.params) << c.length << "/" << c.present;
    }
}

// The encoder works out the length itself: 12 + 3 * 4 = 24, the 0x18 in the first byte. With no
// parameters the result is the bare header.
TEST(PtpParams, EncodeIsByteExact) {
    const uint32_t params[] = {0x00010001, 0xFFFFFFFF, 7};
    Bytes expected = {0x18, 0, 0,    0, 0x01, 0,    0x07, 0x10, 0x2A, 0, 0, 0,
                      0x01, 0, 0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0};
    EXPECT_EQ(Params::encode(Type::Command, 0x1007, 42, params), expected);

    Params none{.type = Type::Event, .code = 0x4002, .transaction_id = 0xFFFFFFFF, .params = {}};
    EXPECT_EQ(Params::encode(none), header_bytes(12, 4, 0x4002, 0xFFFFFFFF));
}

TEST(PtpParams, EncodeThenDecodeRoundTrips) {
    for (size_t n = 0; n <= 5; ++n) {
        Params c{.type = Type::Response, .code = 0x2019, .transaction_id = 77, .params = {}};
        // The words run 0x11111111, 0x22222222 and so on, all different, so a lost or swapped one
        // breaks the comparison. The outer loop stops at five words because decoding returns no
        // more than that.
        for (size_t i = 0; i < n; ++i) c.params.push_back(static_cast<uint32_t>(0x11111111u * (i + 1)));
        auto bytes = Params::encode(c);
        EXPECT_EQ(bytes.size(), 12 + 4 * n);
        auto back = Params::decode(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c);
    }
}
