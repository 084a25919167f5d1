/*
 * Builds entries from the object data a phone reports and turns them into listings. The kind is
 * settled last, once name, format and folder flag are known, and the name's extension counts
 * before the format code. Sorting first works out an order of positions and then moves the entries
 * to match it. JSON text for a list is put together from the single-entry form, so both have the
 * same members in the same order.
 */
#include "device/entry.hpp"

#include <algorithm>
#include <array>

#include "ptp/codes.hpp"
#include "text/case.hpp"
#include "time/mtp_date.hpp"
#include "json/writer.hpp"

namespace qx::device {

namespace fmt = ptp::codes::format;

namespace {

struct KindRow {
    std::string_view kind;
    std::initializer_list<std::string_view> extensions;
};

// Extensions must be written in lower case, since kind_of lower-cases the name's extension before
// comparing. Rows are searched from the top, so an extension listed twice would take the kind of
// its first row.
const std::array<KindRow, 4>& kind_table() {
    static const std::array<KindRow, 4> table = {{
        {"image",
         {"jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tif", "tiff", "bmp", "dng", "raw", "cr2", "cr3", "nef",
          "arw", "orf", "rw2", "avif"}},
        {"video", {"mp4", "mov", "m4v", "3gp", "3gpp", "mkv", "avi", "mpg", "mpeg", "webm", "ts"}},
        {"audio", {"mp3", "m4a", "aac", "wav", "ogg", "amr", "wma", "mid", "flac", "opus"}},
        {"document",
         {"pdf", "txt", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "rtf", "csv", "key", "htm", "html", "md",
          "epub", "pages", "numbers"}},
    }};
    return table;
}

// The fallback when the extension settles nothing. For instance 0x3801 masked with 0xFF00 gives
// 0x3800, an image. No format code leads to "document": that kind comes from an extension alone.
std::string_view kind_of_format(uint16_t format) {
    // The image formats share their high byte.
    if ((format & 0xFF00) == fmt::UNDEFINED_IMAGE) return "image";
    switch (format) {
    case fmt::WAV:
    case fmt::MP3:
    case fmt::OGG:
    case fmt::AAC:
    case fmt::FLAC:
    case fmt::M4A: return "audio";
    case fmt::AVI:
    case fmt::MPEG:
    case fmt::WMV:
    case fmt::MP4_CONTAINER:
    case fmt::THREE_GP_CONTAINER: return "video";
    default: return "other";
    }
}

} // namespace

std::string_view kind_of(std::string_view name, uint16_t format, bool is_folder) {
    if (is_folder) return "folder";
    const size_t dot = name.rfind('.');
    // A dot at the very end leaves no extension, so "photo." goes by its format. A leading dot
    // does count: ".jpg" has the extension "jpg" and is an image.
    if (dot != std::string_view::npos && dot + 1 < name.size()) {
        const std::string ext = text::ascii_lower(name.substr(dot + 1));
        for (const KindRow& row : kind_table())
            for (std::string_view known : row.extensions)
                if (known == ext) return row.kind;
    }
    return kind_of_format(format);
}

Entry entry_from_info(uint32_t handle, const ptp::datasets::ObjectInfo& info) {
    Entry e;
    e.handle = handle;
    e.storage_id = info.storage_id;
    e.parent = info.parent == 0 ? ROOT_HANDLE : info.parent;
    e.name = info.filename;
    e.format = info.format;
    // An association of another type is no folder: it keeps its reported size and gets its kind
    // like a file.
    e.is_folder = info.format == fmt::ASSOCIATION && (info.association_type == 0 || info.association_type == 1);
    e.size = e.is_folder ? 0 : info.size;
    e.created = time::parse_mtp_date(info.capture_date);
    e.modified = time::parse_mtp_date(info.modification_date);
    // Runs after both dates are parsed, so modified is absent only when neither could be read.
    // Created is never filled from modified.
    if (!e.modified) e.modified = e.created;
    // A width or height of 0 means not known and stays absent, which the JSON form shows as null.
    if (info.width != 0) e.width = info.width;
    if (info.height != 0) e.height = info.height;
    e.kind = kind_of(e.name, e.format, e.is_folder);
    return e;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out;
    // The root already is the slash, so adding another would give "//DCIM". Any other folder must
    // come without a trailing slash: "/DCIM" and "a.jpg" give "/DCIM/a.jpg".
    if (folder.empty() || folder == "/") {
        out.reserve(1 + name.size());
        out += '/';
    } else {
        out.reserve(folder.size() + 1 + name.size());
        out += folder;
        out += '/';
    }
    out += name;
    return out;
}

Entry root_entry(uint32_t storage_id) {
    Entry root;
    root.handle = ROOT_HANDLE;
    root.storage_id = storage_id;
    // The root is its own parent, so a walk up the parents has to stop at ROOT_HANDLE.
    root.parent = ROOT_HANDLE;
    root.path.push_back('/');
    root.is_folder = true;
    root.format = fmt::ASSOCIATION;
    root.kind = "folder";
    return root;
}

using json::or_null;

// ordered_json keeps members in the order they are assigned, so moving a line here changes the
// output. The entry's session is not written.
nlohmann::ordered_json to_json(const Entry& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["handle"] = e.handle;
    j["storage_id"] = e.storage_id;
    j["parent"] = e.parent;
    j["name"] = e.name;
    j["path"] = e.path;
    j["is_folder"] = e.is_folder;
    j["size"] = e.size;
    j["modified"] = or_null(e.modified);
    j["created"] = or_null(e.created);
    j["format"] = e.format;
    j["kind"] = std::string(e.kind);
    j["width"] = or_null(e.width);
    j["height"] = or_null(e.height);
    j["duration_ms"] = or_null(e.duration_ms);
    return j;
}

nlohmann::ordered_json to_json(const std::vector<Entry>& entries) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const Entry& e : entries) j.push_back(to_json(e));
    return j;
}

// Each name is lower-cased once here instead of in every comparison. For the file b.txt, the
// folder A and the file a.txt, in that order, the result is 1, 2, 0.
std::vector<size_t> listing_order(const std::vector<Entry>& entries) {
    struct Keyed {
        bool is_folder;
        std::string key;
        size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.push_back({entries[i].is_folder, text::to_lower(entries[i].name), i});
    // UTF-8 byte order is code point order.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return a.key < b.key;
    });
    std::vector<size_t> order;
    order.reserve(keys.size());
    for (const Keyed& k : keys) order.push_back(k.index);
    return order;
}

void sort_listing(std::vector<Entry>& entries) {
    std::vector<size_t> order = listing_order(entries);
    // The entries move in place, one cycle of the order at a time, so that a
    // big folder's listing never stands twice in memory while it is sorted.
    // A position done is marked as its own.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Entry held = std::move(entries[start]);
        size_t at = start;
        // With the order 1, 2, 0, entry 0 is held, entry 1 moves to 0, entry 2 moves to 1, and the
        // held entry lands at 2. The order must hold each position exactly once, or the cycle
        // would not come back to its start.
        for (;;) {
            const size_t from = order[at];
            // Marked only after its old value is read into from, which is the next step of the
            // cycle.
            order[at] = at;
            if (from == start) {
                entries[at] = std::move(held);
                break;
            }
            entries[at] = std::move(entries[from]);
            at = from;
        }
    }
}

std::string to_json_text(const Entry& entry) { return json::dump(to_json(entry)); }
// The same text as the array's whole tree written at once, one entry's tree
// at a time: a big folder's listing never stands as a tree beside its text.
void append_json_text(std::string& out, const std::vector<Entry>& entries) {
    // Appends after whatever out already holds. An empty list gives "[]".
    out += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        out += to_json_text(entries[i]);
    }
    out += ']';
}

std::string to_json_text(const std::vector<Entry>& entries) {
    std::string out;
    append_json_text(out, entries);
    return out;
}

} // namespace qx::device
