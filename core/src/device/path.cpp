/*
 * Pure functions on the text of phone paths: none asks the phone or keeps state between calls. The
 * listing that find_child searches belongs to the caller, and the pointer it returns leads into
 * that vector, so it lasts only while the vector is left unchanged.
 */
#include "device/path.hpp"

#include "text/case.hpp"
#include "text/space.hpp"
#include "text/utf.hpp"

namespace qx::device {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    // A path ending in a slash brings `start` to path.size(), where substr still gives an empty
    // piece; "/DCIM//./Camera/" yields DCIM and Camera.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

std::string curly_quoted(std::string_view text) {
    std::string out = "\u201C";
    out += text;
    out += "\u201D";
    return out;
}

Status check_name(std::string_view name) {
    if (text::trim(name).empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return fail(error::Error::invalid_argument(curly_quoted(name) + " can't be used as a name"));
    // What the phone stores is UTF-16: 254 units and the closing NUL at most.
    if (text::utf8_to_utf16(name).size() >= 255) return fail(error::Error::invalid_argument("That name is too long"));
    return {};
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

const Entry* find_child(const std::vector<Entry>& children, std::string_view name) {
    for (const Entry& child : children)
        if (child.name == name) return &child;
    // A second pass, so that an exact match later in the list wins over a looser one before it:
    // with "photo" and "Photo" listed, "Photo" finds the second.
    for (const Entry& child : children)
        if (equal_ignoring_ascii_case(child.name, name)) return &child;
    return nullptr;
}

std::string parent_path_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

} // namespace qx::device
