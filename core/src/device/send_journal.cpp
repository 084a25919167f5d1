/*
 * Keeps a list of sends in one versioned JSON file that outlives the process. Adding and clearing
 * a note both take Held, read the whole list, change it and replace the file, while journal_notes
 * reads without the lock and picks out one phone. note_json and note_of are the two sides of the
 * stored form, so a member changed in one has to change in the other. No function here reports a
 * failure to its caller: trouble with the journal is logged and the caller's work goes on.
 */
#include "device/send_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <nlohmann/json.hpp>

#include "fs/atomic_file.hpp"
#include "fs/small_file.hpp"
#include "logging/logging.hpp"
#include "text/utf.hpp"
#include "json/writer.hpp"

namespace qx::device {

namespace stdfs = std::filesystem;
using error::Error;

namespace {

// A real journal holds a few notes; anything near this size is not one.
constexpr uint64_t JOURNAL_SIZE_LIMIT = 16 * 1024 * 1024;
// A journal bearing any other number is left aside as a whole, so a new number gives up the notes
// already stored.
constexpr int JOURNAL_VERSION = 1;
constexpr char HEX[] = "0123456789abcdef";

// The outcomes note_of can turn back from their names. One that is noted but missing here would be
// written without complaint and then make the whole journal unreadable.
constexpr transfer::Outcome OUTCOMES[] = {transfer::Outcome::Copied, transfer::Outcome::Resumed,
                                          transfer::Outcome::Replaced, transfer::Outcome::Renamed,
                                          transfer::Outcome::Skipped};

std::string hex_of(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would be negative and index outside HEX; as
        // unsigned, 0xE9 gives "e9".
        const auto b = static_cast<unsigned char>(c);
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

// Undoes hex_of and takes only what that writes: an odd count of digits or a capital letter gives
// none.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        // The end is moved back by one to leave out the literal's closing NUL, which would
        // otherwise count as a digit of value 16.
        const char* at = std::find(std::begin(HEX), std::end(HEX) - 1, c);
        return at == std::end(HEX) - 1 ? -1 : static_cast<int>(at - HEX);
    };
    std::string out;
    for (size_t k = 0; k < hex.size(); k += 2) {
        const int hi = digit(hex[k]), lo = digit(hex[k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

json::Ordered note_json(const JournalNote& n) {
    json::Ordered o = json::Ordered::object();
    o["phone"] = n.phone;
    o["copy"] = n.copy;
    // A path is bytes: one that is no UTF-8 text is kept as their hex digits.
    if (text::is_utf8(n.path))
        o["path"] = n.path;
    else
        o["path_hex"] = hex_of(n.path);
    o["storage"] = n.storage;
    o["folder"] = n.folder;
    o["file"] = {{"device", n.file.device},
                 {"inode", n.file.inode},
                 {"size", n.file.size},
                 {"mtime_ns", n.file.mtime_ns},
                 {"ctime_ns", n.file.ctime_ns}};
    o["name"] = n.name;
    o["final_name"] = n.final_name;
    o["size"] = n.size;
    o["aside"] = n.aside;
    o["source"] = n.source;
    o["outcome"] = transfer::outcome_name(n.outcome);
    // Written as null rather than left out, since note_of asks for the member with at(), which
    // throws when it is missing.
    o["original_name"] = json::or_null(n.original_name);
    return o;
}

// The note, or none where a member is missing or of the wrong type.
std::optional<JournalNote> note_of(const nlohmann::json& j) {
    try {
        JournalNote n;
        n.phone = j.at("phone").get<std::string>();
        n.copy = j.at("copy").get<std::string>();
        if (j.contains("path")) {
            n.path = j.at("path").get<std::string>();
        } else {
            auto bytes = bytes_of_hex(j.at("path_hex").get<std::string>());
            if (!bytes) return std::nullopt;
            n.path = std::move(*bytes);
        }
        n.storage = j.at("storage").get<uint32_t>();
        n.folder = j.at("folder").get<std::string>();
        const nlohmann::json& file = j.at("file");
        n.file.device = file.at("device").get<uint64_t>();
        n.file.inode = file.at("inode").get<uint64_t>();
        n.file.size = file.at("size").get<int64_t>();
        n.file.mtime_ns = file.at("mtime_ns").get<int64_t>();
        n.file.ctime_ns = file.at("ctime_ns").get<int64_t>();
        n.name = j.at("name").get<std::string>();
        n.final_name = j.at("final_name").get<std::string>();
        n.size = j.at("size").get<uint64_t>();
        n.aside = j.at("aside").get<bool>();
        n.source = j.at("source").get<std::string>();
        const std::string outcome = j.at("outcome").get<std::string>();
        const auto* found = std::find_if(std::begin(OUTCOMES), std::end(OUTCOMES),
                                         [&](transfer::Outcome o) { return outcome == transfer::outcome_name(o); });
        if (found == std::end(OUTCOMES)) return std::nullopt;
        n.outcome = *found;
        if (const nlohmann::json& original = j.at("original_name"); !original.is_null())
            n.original_name = original.get<std::string>();
        // A note with an empty path or name is refused like one of the wrong form.
        if (n.path.empty() || n.name.empty()) return std::nullopt;
        return n;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Every note of the journal; none where it is missing, and none with a log
// line where it can't be read.
std::vector<JournalNote> read_notes(const stdfs::path& journal) {
    const auto unreadable = [&](const std::string& why) {
        logging::warn("the journal of sends under way at " + journal.string() + " is left aside: " + why);
        return std::vector<JournalNote>{};
    };
    auto file = qx::fs::read_small_file(journal, JOURNAL_SIZE_LIMIT);
    if (!file) return unreadable(file.error().message());
    if (file->outcome == qx::fs::SmallFile::Outcome::Missing) return {};
    if (file->outcome == qx::fs::SmallFile::Outcome::Damaged) return unreadable(file->problem);
    // With the last argument false, bad text gives a discarded value instead of an exception.
    const nlohmann::json j = nlohmann::json::parse(file->text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return unreadable("it is not JSON of its form");
    const auto version = j.find("version");
    const auto sends = j.find("sends");
    if (version == j.end() || *version != JOURNAL_VERSION || sends == j.end() || !sends->is_array())
        return unreadable("it is not JSON of its form");
    std::vector<JournalNote> notes;
    for (const nlohmann::json& element : *sends) {
        auto note = note_of(element);
        // One bad note sets the whole journal aside, along with the notes already read from it.
        if (!note) return unreadable("a note is not of its form");
        notes.push_back(std::move(*note));
    }
    return notes;
}

// The journal held against every other writer: the threads of this process
// and, through a lock file beside it, other processes.
class Held {
  public:
    // The mutex is taken first and, as a member, released after the destructor's body has closed
    // the lock file. When that file can't be opened, the mutex alone still keeps this process's
    // threads apart.
    explicit Held(const stdfs::path& journal) : guard_(in_process()) {
        // The lock is on a file of its own because each write replaces the journal: a lock on the
        // old file wouldn't hold back a process that opens the new one.
        const stdfs::path lock = journal.native() + ".lock";
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it,
        // the lock.
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            logging::warn("the lock of the journal of sends under way can't be made at " + lock.string() + ": " +
                          error::os_error_words(errno));
            return;
        }
        // Waits for as long as another process holds the lock, starting again when a signal
        // interrupts the wait.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // The lock file itself stays. Were it removed, one process could hold the removed file while
    // another locks a new one of the same name.
    ~Held() {
        if (fd_ >= 0) ::close(fd_); // lets go of the lock too
    }

  private:
    // One mutex serves every journal path, so a thread that already has a Held must not make a
    // second: it would wait for itself.
    static std::mutex& in_process() {
        static std::mutex lock;
        return lock;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

// Replaces the whole list, so the caller passes every note to be kept and has Held from before it
// read them; otherwise a note added in between would be lost.
void write_notes(const stdfs::path& journal, const std::vector<JournalNote>& notes) {
    json::Ordered sends = json::Ordered::array();
    for (const JournalNote& n : notes) sends.push_back(note_json(n));
    json::Ordered out = json::Ordered::object();
    out["version"] = JOURNAL_VERSION;
    out["sends"] = std::move(sends);
    // Private: a note names a file of this computer and a phone. Replaced
    // whole but not flushed: the journal answers the end of this program (a
    // kill, a crash), whose writes the system keeps, and a flush for each
    // file sent would cost more than the send of a small file.
    auto written = qx::fs::write_atomic(journal, json::dump_pretty(out), qx::fs::Sync::NoFlush, 0600);
    if (!written)
        logging::warn("the journal of sends under way at " + journal.string() +
                      " can't be written: " + written.error().message());
}

} // namespace

// The file's identity, its size and the names don't count here, so a send repeated after the file
// was edited still matches its earlier note.
bool JournalNote::same_send(const JournalNote& other) const {
    return phone == other.phone && copy == other.copy && path == other.path && storage == other.storage &&
           folder == other.folder;
}

void journal_add(const stdfs::path& journal, const JournalNote& note) {
    // This comes before Held, whose lock file lies in the same folder.
    if (auto made = qx::fs::create_dirs(journal.parent_path()); !made) {
        logging::warn("the folder of the journal of sends under way can't be made: " + made.error().message());
        return;
    }
    Held held(journal);
    std::vector<JournalNote> notes = read_notes(journal);
    // The earlier note of the same send goes first, so a send has one note at most. The new one
    // joins at the end, which keeps the list in order from oldest to newest, as the trimming below
    // needs.
    std::erase_if(notes, [&](const JournalNote& n) { return n.same_send(note); });
    if (notes.size() >= JOURNAL_MAX_NOTES) {
        // Makes room for the note about to be added: with a limit of 100 and 100 notes present,
        // 100 + 1 - 100 = 1 is dropped, and the list ends at 100 again.
        const size_t dropped = notes.size() + 1 - JOURNAL_MAX_NOTES;
        logging::warn("the journal of sends under way is full: its " + std::to_string(dropped) +
                      " oldest notes are dropped");
        notes.erase(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    notes.push_back(note);
    write_notes(journal, notes);
}

void journal_clear(const stdfs::path& journal, const JournalNote& note) {
    std::error_code ec;
    // Looked at before Held, which would create a lock file even where there is no journal.
    if (!stdfs::exists(journal, ec)) return; // nothing was ever noted there
    Held held(journal);
    std::vector<JournalNote> notes = read_notes(journal);
    // With no note of this send the file is left as it is, so clearing twice does no harm.
    if (std::erase_if(notes, [&](const JournalNote& n) { return n.same_send(note); }) == 0) return;
    write_notes(journal, notes);
}

std::vector<JournalNote> journal_notes(const stdfs::path& journal, std::string_view phone) {
    // Read without the lock: the journal is only ever replaced whole.
    std::vector<JournalNote> notes = read_notes(journal);
    // Only the returned copy is narrowed to this phone, still oldest first; the file keeps the
    // notes of the others.
    std::erase_if(notes, [&](const JournalNote& n) { return n.phone != phone; });
    return notes;
}

} // namespace qx::device
