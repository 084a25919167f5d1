/*
 * Lower-cases UTF-8 text and compares text without regard to ASCII case. Pure ASCII input takes a
 * byte-wise path that doesn't touch ICU; other text is cut at ill-formed bytes, and each
 * well-formed run between them goes through ICU on its own. A run that ICU fails on is copied
 * unchanged, so callers get text back rather than an error.
 */
#include "text/case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <limits>

namespace qx::text {

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Appends the lower-cased form of a well-formed UTF-8 piece; false when ICU fails.
bool icu_lower(std::string_view piece, std::string& out) {
    // A quarter of the int32_t range leaves room for the result to grow while its size still fits
    // ICU's signed lengths.
    if (piece.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) return false;
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) return false;
    int32_t length = static_cast<int32_t>(piece.size());
    std::string buf(static_cast<size_t>(length) + 16, '\0');
    int32_t written =
        ucasemap_utf8ToLower(map, buf.data(), static_cast<int32_t>(buf.size()), piece.data(), length, &status);
    // On overflow ICU returns the length it needs, so the second try is exact. The status must be
    // cleared first, since ICU does nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buf.assign(static_cast<size_t>(written), '\0');
        written = ucasemap_utf8ToLower(map, buf.data(), written, piece.data(), length, &status);
    }
    ucasemap_close(map);
    if (U_FAILURE(status)) return false;
    out.append(buf.data(), static_cast<size_t>(written));
    return true;
}

} // namespace

std::string to_lower(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    // Lower-case the well-formed runs and keep any stray bytes between them.
    std::string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                               ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(s.size());
    int32_t run = 0, i = 0;
    while (i < length) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) continue;
        // For the bytes C3 89 FF 42, FF is met with run 0 and at 2: C3 89 is lower-cased, FF
        // copied, and the next run starts at 3.
        if (at > run && !icu_lower(s.substr(run, at - run), out)) out.append(s.substr(run, at - run));
        out.append(s.substr(at, i - at));
        run = i;
    }
    if (length > run && !icu_lower(s.substr(run, length - run), out)) out.append(s.substr(run, length - run));
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Bytes from 0x80 up must match exactly, so É and é differ.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace qx::text
