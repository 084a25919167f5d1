#include "device/path.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qx::device {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

namespace {

// Reads the code points of UTF-8 text; an ill-formed sequence reads as U+FFFD
// (ICU gives a negative value for it).
template <typename F>
void for_each_code_point(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        f(c < 0 ? 0xFFFD : c);
    }
}

bool is_blank(std::string_view name) {
    bool blank = true;
    for_each_code_point(name, [&](UChar32 c) {
        if (!u_isUWhiteSpace(c)) blank = false;
    });
    return blank;
}

size_t utf16_length(std::string_view text) {
    size_t units = 0;
    for_each_code_point(text, [&](UChar32 c) { units += c > 0xFFFF ? 2 : 1; });
    return units;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\u201C";
    out += text;
    out += "\u201D";
    return out;
}

Status check_name(std::string_view name) {
    if (is_blank(name) || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return fail(error::Error::invalid_argument(quoted(name) + " can't be used as a name"));
    if (utf16_length(name) >= 255) return fail(error::Error::invalid_argument("That name is too long"));
    return {};
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const Entry* find_child(const std::vector<Entry>& children, std::string_view name) {
    for (const Entry& child : children)
        if (child.name == name) return &child;
    for (const Entry& child : children)
        if (equal_ignoring_ascii_case(child.name, name)) return &child;
    return nullptr;
}

}  // namespace qx::device
