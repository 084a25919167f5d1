/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8. Neither conversion reports failure: what
 * can't be decoded becomes U+FFFD, so a round trip doesn't give back ill-formed input. Both
 * directions work out a code point first and then write it in the other form, with ASCII copied
 * directly. The check applies the same byte ranges as the decoder, and the repair function uses it
 * to return well-formed text as it is and send the rest through UTF-16 and back.
 */
#include "text/utf.hpp"

#include <cstdint>

namespace qx::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Picks the shortest UTF-8 form for the value. It doesn't check for surrogates or values above
// U+10FFFF; the UTF-16 reader below passes neither.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_code_point(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The 20 bits left are split in halves: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

void append_utf16_as_utf8(std::string& out, std::u16string_view units) {
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (is_high_surrogate(u)) {
            if (i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
                char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                              (static_cast<char32_t>(units[i + 1]) - 0xDC00);
                append_code_point(out, cp);
                // The low half is already used; without this step it would be read again as a lone
                // surrogate and add a U+FFFD.
                ++i;
            } else {
                append_code_point(out, REPLACEMENT);
            }
        } else if (is_low_surrogate(u)) {
            append_code_point(out, REPLACEMENT);
        } else {
            append_code_point(out, u);
        }
    }
}

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    // Exact for ASCII, and only a starting size for the rest, where a unit may take up to three
    // bytes.
    out.reserve(units.size());
    append_utf16_as_utf8(out, units);
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Decoding never yields more units than there are bytes, so the string doesn't have to grow
    // later.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte (which rules
        // out overlong forms, surrogates and values above U+10FFFF).
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(static_cast<char16_t>(REPLACEMENT));
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len; ++k) {
            // Text that ends inside a sequence stops here and gets one U+FFFD for the bytes
            // accepted so far.
            if (i + k >= n) break;
            uint8_t c = p[i + k];
            uint8_t min = k == 1 ? lo : 0x80;
            uint8_t max = k == 1 ? hi : 0xBF;
            if (c < min || c > max) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k == len) {
            append_code_point(out, cp);
        } else {
            out.push_back(static_cast<char16_t>(REPLACEMENT));
        }
        // k counts only accepted bytes, so the one that broke the sequence is read again as a
        // possible start: E2 82 41 gives one U+FFFD and then 'A'. It is at least 1, so the loop
        // always moves on.
        i += k;
    }
    return out;
}

bool is_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0; // overlong
            if (b0 == 0xED) hi = 0x9F; // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90; // overlong
            if (b0 == 0xF4) hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so the indexing below stays within the
        // view.
        if (n - i < static_cast<size_t>(len)) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (int k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::string utf8_or_replaced(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    return utf16_to_utf8(utf8_to_utf16(bytes));
}

} // namespace qx::text
