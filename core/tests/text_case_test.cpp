/*
 * Pins the text helpers down with tables of input and expected output: lower-casing in a full
 * Unicode and an ASCII-only form, white space and trimming, and the grouping of digits. Non-ASCII
 * text is written as escaped UTF-8 bytes, so the expectations are about exact bytes, broken
 * sequences included. The tests share no state and can run in any order.
 */
#include "text/case.hpp"
#include "text/number.hpp"
#include "text/space.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using qx::text::ascii_iequals;
using qx::text::ascii_lower;
using qx::text::is_white_space;
using qx::text::to_lower;
using qx::text::trim;

TEST(TextCase, FullUnicodeLowerCase) {
    struct Case {
        std::string in, out;
    };
    // The result can differ in length from the input: \xc4\xb0 grows from two bytes to three and
    // \xe1\xba\x9e shrinks from three to two, so byte offsets into one string don't hold in the
    // other.
    const Case cases[] = {
        {"", ""},
        {"DCIM/Camera", "dcim/camera"},
        {"Thumbs.DB", "thumbs.db"},
        {"\xc3\x9cN\xc3\x8f", "\xc3\xbcn\xc3\xaf"},                               // ÜNÏ -> ünï
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"}, // ΟΔΟΣ -> οδος with final sigma
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},                                 // ΣΑ -> σα: sigma not final
        {"\xc4\xb0", "i\xcc\x87"},    // İ -> i + combining dot above (full mapping)
        {"I", "i"},                   // no Turkish rule in the root locale
        {"\xe1\xba\x9e", "\xc3\x9f"}, // capital sharp s -> ß
        {"SYSTEM VOLUME INFORMATION", "system volume information"},
        {"A\xffZ", "a\xffz"},             // a stray byte is kept
        {"\xc3\x84\xc3", "\xc3\xa4\xc3"}, // a cut-off character is kept
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(TextCase, AsciiOnly) {
    EXPECT_EQ(ascii_lower("DCIM/\xc3\x84pfel.JPG"), "dcim/\xc3\x84pfel.jpg");
    EXPECT_TRUE(ascii_iequals("DCIM", "dcim"));
    EXPECT_TRUE(ascii_iequals("", ""));
    // These differ only in bit 0x20 of the second byte (0x84 and 0xa4), as "[" and "{" below do
    // (0x5b and 0x7b). Folding that bit without first checking for a letter would make both pairs
    // equal.
    EXPECT_FALSE(ascii_iequals("\xc3\x84", "\xc3\xa4"));
    EXPECT_FALSE(ascii_iequals("abc", "abcd"));
    EXPECT_FALSE(ascii_iequals("[", "{"));
}

TEST(TextSpace, UnicodeWhiteSpace) {
    for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u,
                       0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
        EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
    // 0x110000 is one past the last code point: a value out of range gets a plain false.
    for (char32_t c : {0x00u, 0x41u, 0x200Bu, 0xFEFFu, 0x180Eu, 0x110000u})
        EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
}

TEST(TextSpace, Trim) {
    struct Case {
        std::string in, out;
    };
    // Trimming goes by whole characters: \xe3\x80\x80 is removed as one space, while its first two
    // bytes alone are no character and stay.
    const Case cases[] = {
        {"  SanDisk  ", "SanDisk"},
        {"\t\n\xc2\xa0Internal\xe3\x80\x80", "Internal"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\xe2\x80\x8b x", "\xe2\x80\x8b x"}, // zero width space is no white space
        {" \xff ", "\xff"},
        {" \xe3\x80", "\xe3\x80"}, // a cut-off character at the end stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(TextNumber, GroupedByThrees) {
    struct Case {
        uint64_t n;
        const char* out;
    };
    // 999 and 1000 sit on either side of the first comma; UINT64_MAX is the longest result, 20
    // digits and 6 commas.
    const Case cases[] = {{0, "0"},
                          {999, "999"},
                          {1000, "1,000"},
                          {16384, "16,384"},
                          {2000000, "2,000,000"},
                          {123456789012, "123,456,789,012"},
                          {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_EQ(qx::text::grouped(c.n), c.out) << c.n;
}
