#include "transfer/names.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <limits>
#include <optional>

#include "text/utf.hpp"

namespace qx::transfer {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The largest character boundary of `text` at or below `limit` (< text.size()).
size_t boundary_at_most(std::string_view text, size_t limit) {
    if (text::is_utf8(text) && text.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        UBreakIterator* bi = U_SUCCESS(status) ? ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status) : nullptr;
        if (bi && U_SUCCESS(status)) ubrk_setUText(bi, ut, &status);
        std::optional<size_t> found;
        if (bi && U_SUCCESS(status)) {
            // Boundaries from the start (offsets are bytes of the UTF-8 text);
            // a name is short, and an offset inside a code point is not one.
            found = 0;
            for (int32_t b = ubrk_first(bi); b != UBRK_DONE && static_cast<size_t>(b) <= limit; b = ubrk_next(bi))
                found = static_cast<size_t>(b);
        }
        if (bi) ubrk_close(bi);
        if (ut) utext_close(ut);
        // A character longer than the room (a letter under a pile of marks)
        // is cut between its code points rather than dropped whole.
        if (found && (*found > 0 || limit == 0)) return *found;
    }
    // Not UTF-8 (or ICU failed): at least never inside a code point.
    size_t end = limit;
    while (end > 0 && is_continuation(text[end])) --end;
    return end;
}

// `text` cut at a character boundary to at most `max` bytes.
std::string_view cut_to(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    return text.substr(0, boundary_at_most(text, max));
}

// The name split at its last "." unless that dot comes first (or there is
// none): {stem, ext}, ext beginning with the dot.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

std::string fit_name(std::string_view name, size_t max) {
    if (name.size() <= max) return std::string(name);
    auto [stem, ext] = split_extension(name);
    // An "extension" that takes most of the room is no extension to keep.
    if (ext.size() > max / 4) {
        stem = name;
        ext = {};
    }
    std::string out(cut_to(stem, max - ext.size()));
    out += ext;
    return out;
}

std::string numbered_name(std::string_view name, uint64_t n, size_t max) {
    auto [stem, ext] = split_extension(name);
    const std::string suffix = " " + std::to_string(n);
    if (stem.size() + suffix.size() + ext.size() > max && ext.size() > max / 4) {
        stem = name;
        ext = {};
    }
    const size_t room = max > suffix.size() + ext.size() ? max - suffix.size() - ext.size() : 0;
    std::string out(cut_to(stem, room));
    out += suffix;
    out += ext;
    return out;
}

std::string local_name(std::string_view phone_name) {
    if (phone_name.empty()) return "_";
    std::string out(phone_name);
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    if (out == "." || out == "..") return "_";
    if (out.size() > LOCAL_NAME_MAX) {
        // Shortening counts characters: bytes that are no text (a phone's
        // broken UTF-16) become U+FFFD first, so that they cut like text.
        out = text::utf8_or_replaced(out);
        out = fit_name(out);
        if (out.empty() || out == "." || out == "..") return "_";
    }
    return out;
}

namespace {

bool phone_unsafe_ascii(unsigned char c) {
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return c < 0x20 || c == 0x7F;
    }
}

// The last component of a path as a path library names it: trailing "/" and
// "." components do not count; none for "", "/", "." and a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
}

} // namespace

std::string phone_safe_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += phone_unsafe_ascii(c) ? '_' : static_cast<char>(c);
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            out += '_'; // a C1 control character, U+0080 to U+009F
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::string> phone_safe_name_map(std::string_view path) {
    std::vector<std::string> pieces;
    for (;;) {
        size_t slash = path.find('/');
        pieces.push_back(phone_safe_name(path.substr(0, slash)));
        if (slash == std::string_view::npos) return pieces;
        path.remove_prefix(slash + 1);
    }
}

bool is_mac_junk(std::string_view path) {
    auto last = last_component(path);
    if (!last || !text::is_utf8(*last)) return false;
    std::string_view name = *last;
    return name == ".DS_Store" || name.starts_with("._") || name == std::string_view("Icon\r", 5) ||
           name == ".localized";
}

} // namespace qx::transfer
