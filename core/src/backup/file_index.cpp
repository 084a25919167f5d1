/*
 * Turns the index of a backup folder from JSON lines into a map and back. load_records reads the
 * file in pieces, cuts it at line feeds and passes each line to parse_record_line, which yields
 * nothing for a line that can't be used; save_records sorts the map's records and joins their
 * record_line texts. The map key is a copy of the record's own l, so code that changes l must also
 * move the entry to its new key.
 */
#include "backup/file_index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fs/atomic_file.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace qx::backup {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBufferSize = 8192;

// A string as a JSON string literal: standard escaping, non-ASCII kept as UTF-8.
void append_json_string(std::string& out, const std::string& text) { out += json::dump(nlohmann::json(text)); }

json::Read<FileRecord> read_record(const json::Value& v) {
    FileRecord r;
    json::Record rec(v, "struct FileRecord", "struct FileRecord with 7 elements");
    QX_JSON_CHECK(rec.required("s", r.s)
                      .required("p", r.p)
                      .required("z", r.z)
                      .optional("m", r.m)
                      .required("l", r.l)
                      .optional("t", r.t)
                      .optional("x", r.x)
                      .optional("h", r.h)
                      .finish());
    return r;
}

} // namespace

fs::path files_path(const fs::path& backup_folder) { return backup_folder / ".vantorell" / "files.jsonl"; }

// Walks the path one component at a time: "a/../b" fails at its second part, and "a/" fails
// because the part after the last slash is empty.
bool is_safe_local_path(std::string_view l) {
    // Joining an absolute path to a folder with operator/ would discard the folder, and a NUL
    // would cut the path short in a system call.
    if (l.empty() || l.front() == '/' || l.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = l.find('/', start);
        const std::string_view part = l.substr(start, slash == std::string_view::npos ? l.npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The line feed that ends the record must be the only raw one: JSON escapes those inside p, l and
// h, and load_records splits on that byte. x and h are left out when unset.
std::string record_line(const FileRecord& r) {
    std::string out;
    out.reserve(64 + r.p.size() + r.l.size());
    out += "{\"s\":";
    out += std::to_string(r.s);
    out += ",\"p\":";
    append_json_string(out, r.p);
    out += ",\"z\":";
    out += std::to_string(r.z);
    out += ",\"m\":";
    out += std::to_string(r.m);
    out += ",\"l\":";
    append_json_string(out, r.l);
    out += ",\"t\":";
    out += std::to_string(r.t);
    if (r.x) {
        out += ",\"x\":";
        out += std::to_string(*r.x);
    }
    if (r.h) {
        out += ",\"h\":";
        append_json_string(out, *r.h);
    }
    out += "}\n";
    return out;
}

std::optional<FileRecord> parse_record_line(std::string_view line) {
    auto record = json::parse_with(line, read_record);
    if (!record || !is_safe_local_path(record->l)) return std::nullopt;
    return std::move(*record);
}

Result<FileIndex> load_records(const fs::path& backup_folder) {
    const fs::path path = files_path(backup_folder);
    FileIndex index;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // No index yet is a normal start; other errors are reported so that an unreadable index
        // isn't taken for an empty one.
        if (errno == ENOENT) return index;
        return fail(error::Error::from_errno(errno));
    }
    auto take_line = [&](std::string_view line) {
        if (auto record = parse_record_line(line)) {
            // The key is copied before the record is moved from, since the move may empty l.
            std::string key = record->l;
            index.insert_or_assign(std::move(key), std::move(*record));
        }
    };
    // Holds the start of a line that runs past the end of a chunk, until a later chunk brings its
    // line feed.
    std::string pending;
    char buf[kBufferSize];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the value is kept first.
            const int err = errno;
            ::close(fd);
            return fail(error::Error::from_errno(err));
        }
        if (n == 0) break;
        std::string_view chunk(buf, static_cast<size_t>(n));
        for (;;) {
            const size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            // A line that lies whole in the buffer is parsed in place; the view stays valid
            // because take_line finishes before the next read.
            if (pending.empty()) {
                take_line(chunk.substr(0, lf));
            } else {
                pending.append(chunk.substr(0, lf));
                take_line(pending);
                pending.clear();
            }
            chunk.remove_prefix(lf + 1);
        }
    }
    ::close(fd);
    // The last line may lack its line feed; if it was cut short, it fails to parse and is dropped.
    if (!pending.empty()) take_line(pending);
    return index;
}

Status save_records(const fs::path& backup_folder, const FileIndex& records) {
    // The pointers refer into records, which stays unchanged while they are used.
    std::vector<const FileRecord*> sorted;
    sorted.reserve(records.size());
    for (const auto& [key, record] : records) sorted.push_back(&record);
    // std::string compares by unsigned byte values, which is the UTF-8 byte order.
    std::sort(sorted.begin(), sorted.end(), [](const FileRecord* a, const FileRecord* b) { return a->l < b->l; });
    std::string text;
    for (const FileRecord* r : sorted) text += record_line(*r);
    const fs::path path = files_path(backup_folder);
    return qx::fs::write_via(path, qx::fs::with_extension(path, "jsonl.tmp"), text);
}

// Matches the whole first component: for folder "Card", "Card/a" has its slash at index 4 and
// matches, while "Card 2/a" has a space there and doesn't. The size test comes first to keep that
// index in range. Only s changes, so the map keys stay valid.
void follow_storage_number(FileIndex& records, std::string_view folder, uint32_t storage_id) {
    for (auto& [l, r] : records)
        if (r.s != storage_id && l.size() > folder.size() && l[folder.size()] == '/' && l.starts_with(folder))
            r.s = storage_id;
}

} // namespace qx::backup
