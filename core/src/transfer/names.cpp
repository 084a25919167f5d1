#include "transfer/names.hpp"

#include <optional>

#include "text/utf.hpp"

namespace qx::transfer {

std::string local_name(std::string_view phone_name) {
    if (phone_name.empty()) return "_";
    std::string out(phone_name);
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    if (out == "." || out == "..") return "_";
    return out;
}

namespace {

bool phone_unsafe_ascii(unsigned char c) {
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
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

}  // namespace

std::string phone_safe_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += phone_unsafe_ascii(c) ? '_' : static_cast<char>(c);
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            out += '_';  // a C1 control character, U+0080 to U+009F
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

}  // namespace qx::transfer
