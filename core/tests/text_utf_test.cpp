/*
 * Checks the conversions between UTF-8 and UTF-16 and the strict UTF-8 test. The conversions
 * accept ill-formed input and put U+FFFD in its place, while the strict test answers false for it.
 * The tables therefore fix how many replacements a broken sequence gives and that the valid text
 * around it survives.
 */
#include "text/utf.hpp"

#include <gtest/gtest.h>

#include <string>

using qx::text::utf16_to_utf8;
using qx::text::utf8_to_utf16;

TEST(TextUtf, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A high surrogate is replaced alone and what follows is looked at afresh: in D83D D83D DE00
    // the first unit becomes U+FFFD and the other two still pair up as U+1F600. The "a" after \xBD
    // is a literal of its own because a hex escape would swallow it as another digit.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"caf\u00e9", "caf\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
        {std::u16string{0xD83D}, "\xEF\xBF\xBD"}, // lone high surrogate
        {std::u16string{0xDE00}, "\xEF\xBF\xBD"}, // lone low surrogate
        {std::u16string{0xD83D, u'a'}, "\xEF\xBF\xBD"
                                       "a"},                          // high then not low
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // reversed pair
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {std::u16string{0xFFFF}, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(TextUtf, Utf8ToUtf16) {
    // One replacement unit, so the number of R in a row below is the number of replacements
    // expected.
    const std::u16string R(1, u'\uFFFD');
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A cut sequence that began validly is replaced as one: E2 82 gives a single R. Where the
    // second byte can't follow the lead, each byte counts by itself: 80 is not allowed after E0,
    // so E0 80 AF gives three.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", R},                         // stray continuation byte
        {"a\xC3", u"a" + R},                 // cut two-byte sequence
        {"\xC0\xAF", R + R},                 // overlong lead byte
        {"\xE0\x80\xAF", R + R + R},         // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},         // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\xF5\x80", R + R},
        {"\xE2\x82", R}, // one maximal ill-formed part
        {"\xE2\x82z", R + u"z"},
        {"\xF0\x9F\x98", R},
        {"\xFF", R},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
}

TEST(TextUtf, RoundTripsValidText) {
    const std::string texts[] = {"", "plain",
                                 "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC"};
    // Holds for well-formed text only; a stray \x80 would come back as the three bytes of U+FFFD.
    for (const auto& t : texts) EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(t)), t);
}

TEST(TextUtf, StrictUtf8Check) {
    struct Case {
        const char* bytes;
        bool ok;
    };
    // F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 the first value past it. In C3
    // 28 the lead byte is followed by a plain "(" instead of a continuation byte.
    const Case cases[] = {
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x93\xB7", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\xAF", false},         // overlong slash
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xC3", false}, // cut short
        {"\xE2\x82", false},
        {"\x80", false},
        {"\xC3\x28", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::text::is_utf8(c.bytes), c.ok) << c.bytes;
}
