// Copying files from the phone to local folders: one file through a part file
// with partial reads, and the loops over a plan and over chosen entries.
#include "device/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "device/closing.hpp"
#include "device/device.hpp"
#include "device/path.hpp"
#include "fs/drive_watch.hpp"
#include "fs/file_layer.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "text/case.hpp"
#include "text/number.hpp"
#include "text/utf.hpp"
#include "transfer/names.hpp"

namespace qx::device {

namespace fs = std::filesystem;
namespace op = ptp::codes::op;
namespace rc = ptp::codes::rc;
using error::Error;
using transfer::Collision;
using transfer::FileResult;
using transfer::Outcome;

namespace {

constexpr uint64_t MIN_CHUNK = 65'536;
// The most one request may ask for.
constexpr uint64_t MAX_REQUEST = 0xFFFFFFFE;
// A partial read grows while twice the last one would take at most this long;
// chunks asked below a mebibyte are kept as asked.
constexpr std::chrono::milliseconds CHUNK_TIME{500};
constexpr uint64_t MIN_GROWING = 1'048'576;
// The most of a piece read in vain after the disk filled, rather than the
// piece's transaction cancelled.
constexpr uint64_t MAX_DRAIN = 64ULL << 20;
// Busy answers to one read are met with waits of 100, 200, … 500 ms; the
// sixth busy answer in a row is final.
constexpr int BUSY_RETRIES = 5;

bool exists_following_links(const fs::path& p) {
    struct stat st;
    return qx::fs::file_layer().stat(p.c_str(), &st, true) == 0;
}

bool name_exists(const fs::path& p) {
    struct stat st;
    return qx::fs::file_layer().stat(p.c_str(), &st, false) == 0;
}

// The length of a regular file (not followed through a link).
std::optional<uint64_t> file_length(const fs::path& p) {
    struct stat st;
    if (qx::fs::file_layer().stat(p.c_str(), &st, false) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

void lower_to(std::atomic<uint64_t>& limit, uint64_t value) {
    uint64_t current = limit.load();
    while (value < current && !limit.compare_exchange_weak(current, value)) {
    }
}

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

bool is_disk_full(const Error& e) {
    return e.is(Error::Variant::Destination) && e.reason() && std::string_view(e.reason()) == "disk_full";
}

// Answers that end a whole download: going on would be pointless. A phone
// that stopped answering is said so now, not after every file has waited for
// it in turn.
bool ends_download(const Error& e) {
    return e.is(Error::Variant::Disconnected) || e.is(Error::Variant::Cancelled) || e.is(Error::Variant::Timeout) ||
           is_disk_full(e);
}

bool is_busy(const Error& e) { return e.is(Error::Variant::Device) && e.mtp_code() == rc::DEVICE_BUSY; }

// A phone's answer that says it will not read at this offset (as opposed to an
// answer that says "not now"): only such answers teach a partial-read limit.
// (An object gone meanwhile answers NotFound, never a device error.)
bool is_refusal(const Error& e) {
    return e.is(Error::Variant::Device) && e.mtp_code() != rc::DEVICE_BUSY && e.mtp_code() != rc::INCOMPLETE_TRANSFER;
}

// How a file's bytes were read, and where a failure left the part file.
struct ReadEnd {
    Status status;
    // The failure came from a whole-object read (the fallback included).
    bool whole_read = false;
    // The phone sent more than the file can hold.
    bool overran = false;
    // The phone answered a read with no data at all.
    bool no_data = false;
};

} // namespace

// ---- sinks ------------------------------------------------------------------

Status FileSink::append(std::span<const uint8_t> bytes) {
    if (write_failure_) {
        drained_ += bytes.size();
        if (drained_ > drain_limit_) return fail(*write_failure_);
        return {};
    }
    if (bytes.size() > limit_ - received_) {
        overran_ = true;
        return fail(Error::protocol("more bytes than the file can hold"));
    }
    if (auto written = writer_.write(bytes); !written) {
        write_failure_ = written.error();
        if (drain_limit_ == 0) return fail(std::move(written.error()));
        return {};
    }
    received_ += bytes.size();
    tracker_.progress.bytes_done += bytes.size();
    tracker_.report();
    return {};
}

Status FileSink::data(std::span<const uint8_t> bytes) {
    QX_CHECK(control_.check_cancelled());
    return append(bytes);
}

Status SkipSink::data(std::span<const uint8_t> bytes) {
    const uint64_t k = std::min<uint64_t>(bytes.size(), skip_);
    skip_ -= k;
    QX_CHECK(control_.check_cancelled());
    if (k == bytes.size()) return {};
    return append(bytes.subspan(static_cast<size_t>(k)));
}

// ---- names ------------------------------------------------------------------

namespace {

// What the copies of this run have written under a copy's name, and the files
// whose phone original a copy deleted.
struct Ledger {
    std::mutex lock;
    std::map<std::string, JobFiles::Records, std::less<>> copies;
    JobFiles::Records deleted;
    // Per copy, the phone files its jobs made files of.
    std::map<std::string, JobFiles::MadeOf, std::less<>> made;
};

Ledger& ledger() {
    static Ledger the_ledger;
    return the_ledger;
}

int layer_stat(const fs::path& p, struct stat& st, bool follow = true) {
    return qx::fs::file_layer().stat(p.c_str(), &st, follow);
}

fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

std::string JobFiles::folded(std::string_view name) {
    std::string lower = text::to_lower(name);
    if (!text::is_utf8(lower)) return lower;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return lower;
    const icu::UnicodeString out = nfc->normalize(icu::UnicodeString::fromUTF8(lower), status);
    if (U_FAILURE(status)) return lower;
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool JobFiles::ignores_case(const fs::path& folder) const {
    std::lock_guard own(mutex_);
    struct stat st;
    if (layer_stat(folder, st) != 0) return false;
    const std::pair<uint64_t, uint64_t> key{st.st_dev, st.st_ino};
    if (auto it = folds_.find(key); it != folds_.end()) return it->second;
    // A probe file of lower-case letters, looked up in capitals.
    static std::atomic<uint64_t> counter{0};
    const std::string probe = ".vantorell-case-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::string upper = probe;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool folds = false;
    const int fd = ::open((folder / probe).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        struct stat other;
        folds = layer_stat(folder / upper, other, false) == 0;
        (void)::unlink((folder / probe).c_str());
    }
    folds_[key] = folds;
    return folds;
}

bool JobFiles::matches(const Record& r, const struct stat& file, const struct stat& folder, const std::string& name,
                       const std::string& folded_name, bool folds) {
    const bool same_file = r.dev == static_cast<uint64_t>(file.st_dev) && r.ino == static_cast<uint64_t>(file.st_ino);
    const bool same_name = r.folder_dev == static_cast<uint64_t>(folder.st_dev) &&
                           r.folder_ino == static_cast<uint64_t>(folder.st_ino) &&
                           (folds ? r.folded == folded_name : r.name == name);
    // A file changed since (or a new file that reuses the number) is another file.
    return (same_file || same_name) && r.size == static_cast<int64_t>(file.st_size) &&
           r.mtime_s == static_cast<int64_t>(file.st_mtim.tv_sec) &&
           r.mtime_ns == static_cast<int64_t>(file.st_mtim.tv_nsec);
}

void JobFiles::Records::add(Record r) {
    const size_t index = all_.size();
    by_file_.emplace(std::pair{r.dev, r.ino}, index);
    by_name_.emplace(std::tuple{r.folder_dev, r.folder_ino, r.folded}, index);
    all_.push_back(std::move(r));
}

bool JobFiles::Records::any(const struct stat& file, const struct stat& folder, const std::string& folded_name,
                            const std::function<bool(const Record&)>& match) const {
    const auto [f0, f1] =
        by_file_.equal_range({static_cast<uint64_t>(file.st_dev), static_cast<uint64_t>(file.st_ino)});
    for (auto it = f0; it != f1; ++it)
        if (match(all_[it->second])) return true;
    const auto [d0, d1] =
        by_name_.equal_range({static_cast<uint64_t>(folder.st_dev), static_cast<uint64_t>(folder.st_ino), folded_name});
    for (auto it = d0; it != d1; ++it)
        if (match(all_[it->second])) return true;
    return false;
}

void JobFiles::add(const fs::path& file, bool phone_original_deleted) {
    std::lock_guard own(mutex_);
    last_added_.reset();
    struct stat st, dir;
    if (layer_stat(file, st) != 0 || layer_stat(folder_of(file), dir) != 0) return;
    const std::string name = file.filename().native();
    Record r{static_cast<uint64_t>(st.st_dev),
             static_cast<uint64_t>(st.st_ino),
             static_cast<uint64_t>(dir.st_dev),
             static_cast<uint64_t>(dir.st_ino),
             name,
             folded(name),
             static_cast<int64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec),
             static_cast<int64_t>(st.st_mtim.tv_nsec)};
    last_added_.emplace(file, r);
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    if (phone_original_deleted) l.deleted.add(r);
    if (copy_.empty())
        own_.add(std::move(r));
    else
        l.copies[copy_].add(std::move(r));
}

namespace {

std::optional<JobFiles::Record> record_of(const fs::path& file) {
    struct stat st, dir;
    if (layer_stat(file, st) != 0 || layer_stat(folder_of(file), dir) != 0) return std::nullopt;
    const std::string name = file.filename().native();
    return JobFiles::Record{static_cast<uint64_t>(st.st_dev),
                            static_cast<uint64_t>(st.st_ino),
                            static_cast<uint64_t>(dir.st_dev),
                            static_cast<uint64_t>(dir.st_ino),
                            name,
                            JobFiles::folded(name),
                            static_cast<int64_t>(st.st_size),
                            static_cast<int64_t>(st.st_mtim.tv_sec),
                            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace

void JobFiles::copied(const Entry& entry, const FileResult& result) {
    std::lock_guard own(mutex_);
    auto added = std::exchange(last_added_, std::nullopt);
    if (result.outcome == Outcome::Skipped || result.removed) return;
    const fs::path destination(result.destination);
    auto file =
        added && added->first == destination ? std::optional<Record>(std::move(added->second)) : record_of(destination);
    if (!file) return;
    Made made{std::move(*file), entry.size, entry.modified, result};
    std::pair<uint32_t, std::string> key{entry.storage_id, entry.path};
    if (copy_.empty()) {
        own_made_.insert_or_assign(std::move(key), std::move(made));
        return;
    }
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    l.made[copy_].insert_or_assign(std::move(key), std::move(made));
}

std::optional<FileResult> JobFiles::earlier(const Entry& entry) const {
    std::lock_guard own(mutex_);
    std::optional<Made> made;
    const std::pair<uint32_t, std::string> key{entry.storage_id, entry.path};
    if (auto it = own_made_.find(key); it != own_made_.end()) made = it->second;
    if (!made && !copy_.empty()) {
        Ledger& l = ledger();
        std::lock_guard guard(l.lock);
        if (auto of = l.made.find(copy_); of != l.made.end())
            if (auto it = of->second.find(key); it != of->second.end()) made = it->second;
    }
    if (!made || made->size != entry.size || made->modified != entry.modified) return std::nullopt;
    const auto now = record_of(fs::path(made->result.destination));
    const Record& was = made->file;
    if (!now || now->dev != was.dev || now->ino != was.ino || now->size != was.size || now->mtime_s != was.mtime_s ||
        now->mtime_ns != was.mtime_ns)
        return std::nullopt;
    return made->result;
}

bool JobFiles::holds(const fs::path& file) const { return knows(file, true); }

bool JobFiles::wrote(const fs::path& file) const { return knows(file, false); }

bool JobFiles::knows(const fs::path& file, bool with_deleted) const {
    std::lock_guard own(mutex_);
    struct stat st, dir;
    if (layer_stat(file, st) != 0 || layer_stat(folder_of(file), dir) != 0) return false;
    const std::string name = file.filename().native();
    const bool folds = ignores_case(folder_of(file));
    const std::string folded_name = folded(name);
    auto any = [&](const Records& records) {
        return records.any(st, dir, folded_name,
                           [&](const Record& r) { return matches(r, st, dir, name, folded_name, folds); });
    };
    if (any(own_)) return true;
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    if (with_deleted && any(l.deleted)) return true;
    if (copy_.empty()) return false;
    auto it = l.copies.find(copy_);
    return it != l.copies.end() && any(it->second);
}

std::optional<Error> refused_name(const Error& error, const fs::path& folder, std::string_view name) {
    // Drives of the FAT family take none of these, nor control characters;
    // through FUSE they answer "not found" or "not permitted".
    static constexpr std::string_view refused = "\"*:<>?\\|";
    std::string chars;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '\x01'; // all are named together
        else if (refused.find(c) == std::string_view::npos)
            continue;
        if (chars.find(c) == std::string::npos) chars += c;
    }
    if (chars.empty()) return std::nullopt;
    const bool name_error = std::ranges::any_of(std::initializer_list<int>{ENOENT, EPERM, EINVAL, EILSEQ}, [&](int e) {
        return error.message() == Error::from_errno(e).message();
    });
    struct stat st;
    if (!name_error || qx::fs::file_layer().stat(folder.c_str(), &st, true) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    std::string listed;
    for (const char c : chars) {
        if (!listed.empty()) listed += ", ";
        if (static_cast<unsigned char>(c) < 0x20)
            listed += "control characters";
        else
            listed += std::string("\u2018") + c + "\u2019";
    }
    return Error::destination("The drive doesn't accept the name " + curly_quoted(std::string(name)) +
                                  ": it can't hold " + listed + " in names",
                              "name_refused");
}

std::string keep_both_name(std::string_view name, const std::function<bool(const std::string&)>& taken, size_t max) {
    const std::string whole(name);
    if (!taken(whole)) return whole;
    for (uint64_t n = 2;; ++n) {
        std::string candidate = transfer::numbered_name(name, n, max);
        if (!taken(candidate)) return candidate;
    }
}

// ---- one file -----------------------------------------------------------------

namespace {

// One read into a sink, with busy answers retried after the session's back-off
// as long as nothing has arrived yet.
template <typename Sink>
Result<session::Response> read_with_busy_retry(const Device& device, uint16_t code, session::ParamList params,
                                               Sink& sink) {
    for (int busy = 0;; ++busy) {
        session::Sleeper sleep;
        auto r = device.with([&](session::Session& s) {
            auto answer = s.call_into(code, params, sink);
            if (!answer && is_busy(answer.error())) sleep = s.options().sleep;
            return answer;
        });
        if (r || !is_busy(r.error()) || sink.received() > 0 || busy >= BUSY_RETRIES) return r;
        const session::Duration wait((busy + 1) * 100);
        if (sleep)
            sleep(wait);
        else
            std::this_thread::sleep_for(wait);
    }
}

struct FileRead {
    const Device& device;
    const Entry& entry;
    uint64_t size;
    LocalWriter& writer;
    const transfer::Control& control;
    transfer::Tracker& tracker;

    // Reads from pos to the end in chunks, learning where the phone stops
    // honouring each partial-read command, and finishes with one whole-object
    // read from there when neither command may be used. No read may bring
    // more than is left of the file. Each request and its answer cost a pause
    // in the stream of bytes: a chunk of a mebibyte or more that came in well
    // within a second is followed by one twice as large, so that a large file over a fast link
    // takes a few requests, not hundreds, while a pause still takes effect
    // within about a second.
    ReadEnd partial_loop(uint64_t& pos, uint64_t chunk_size) {
        Shared& shared = *device.shared();
        const bool has64 = device.supports(op::GET_PARTIAL_OBJECT_64);
        const bool has32 = device.supports(op::GET_PARTIAL_OBJECT);
        uint64_t chunk = std::max(chunk_size, MIN_CHUNK);
        while (pos < size) {
            if (auto w = control.wait_if_paused(); !w) return {w};
            const uint64_t n = std::min({chunk, size - pos, MAX_REQUEST});
            uint16_t code;
            session::ParamList params;
            std::atomic<uint64_t>* limit;
            if (has64 && pos < shared.large_partial_limit.load()) {
                code = op::GET_PARTIAL_OBJECT_64;
                params = {entry.handle, static_cast<uint32_t>(pos), static_cast<uint32_t>(pos >> 32),
                          static_cast<uint32_t>(n)};
                limit = &shared.large_partial_limit;
            } else if (has32 && pos < std::min<uint64_t>(shared.partial_limit.load(), UNKNOWN_SIZE)) {
                code = op::GET_PARTIAL_OBJECT;
                params = {entry.handle, static_cast<uint32_t>(pos), static_cast<uint32_t>(n)};
                limit = &shared.partial_limit;
            } else {
                break;
            }
            FileSink sink(writer, control, tracker);
            sink.limit_to(size - pos);
            sink.drain_after_write_failure(std::min<uint64_t>(n, MAX_DRAIN));
            const auto asked = std::chrono::steady_clock::now();
            auto r = read_with_busy_retry(device, code, params, sink);
            // A full disk, however the phone took the end of its answer.
            if (const auto& failure = sink.write_failure()) return {fail(*failure)};
            if (r) {
                if (sink.received() == 0) return {fail(Error::protocol("the phone sent no data")), false, false, true};
                pos += sink.received();
                if (chunk >= MIN_GROWING && sink.received() == n &&
                    2 * (std::chrono::steady_clock::now() - asked) <= CHUNK_TIME)
                    chunk = std::min(2 * chunk, MAX_REQUEST);
                continue;
            }
            if (sink.received() == 0 && pos > 0 && is_refusal(r.error())) {
                lower_to(*limit, pos);
                logging::info(
                    std::string(code == op::GET_PARTIAL_OBJECT_64 ? "GetPartialObject64" : "GetPartialObject") +
                    " refused at " + hex(pos));
                continue;
            }
            return {fail(std::move(r.error())), false, sink.overran()};
        }
        if (pos >= size) return {};
        SkipSink sink(writer, control, tracker, pos);
        sink.limit_to(size - pos);
        auto r = read_with_busy_retry(device, op::GET_OBJECT, {entry.handle}, sink);
        if (const auto& failure = sink.write_failure()) return {fail(*failure), true};
        if (!r) return {fail(std::move(r.error())), true, sink.overran()};
        pos += sink.received();
        return {};
    }

    // One whole-object read of at most `bound` bytes.
    ReadEnd whole(uint64_t& pos, uint64_t bound) {
        FileSink sink(writer, control, tracker);
        sink.limit_to(bound);
        auto r = read_with_busy_retry(device, op::GET_OBJECT, {entry.handle}, sink);
        if (const auto& failure = sink.write_failure()) return {fail(*failure), true};
        if (!r) return {fail(std::move(r.error())), true, sink.overran()};
        pos = sink.received();
        return {};
    }
};

} // namespace

namespace {

// Room left on the destination's disk for an object of unknown length, so that
// the disk never fills with one.
constexpr uint64_t FREE_SPACE_RESERVE = 64ULL << 20;

std::optional<uint64_t> free_space(const fs::path& folder) { return qx::fs::file_layer().free_space(folder.c_str()); }

// Whether this connection's own listing of the entry's folder, with every
// change it has heard of taken in, holds the entry as it is: the same object
// under the same name, size and date. An entry made or kept elsewhere is the
// caller's word, not the listing's.
bool listed_so(const Device& device, const Entry& entry) {
    Shared& shared = *device.shared();
    std::shared_ptr<const std::vector<Entry>> listing;
    {
        std::lock_guard lock(shared.cache_lock);
        if (!shared.pending_changes.empty() || shared.taking_in) return false;
        auto it = shared.children_cache.find({entry.storage_id, entry.parent});
        if (it == shared.children_cache.end()) return false;
        listing = it->second;
    }
    const auto found = std::ranges::find(*listing, entry.handle, &Entry::handle);
    return found != listing->end() && !found->is_folder && found->name == entry.name && found->size == entry.size &&
           found->modified == entry.modified && (entry.session == 0 || found->session == entry.session);
}

// Follows the phone's change events for one object while it is read.
class ChangeWatch {
  public:
    ChangeWatch(const Device& device, uint32_t handle)
        : device_(device), flag_(std::make_shared<std::atomic<bool>>(false)) {
        id_ = device.subscribe([flag = flag_, handle](const DeviceEvent& e) {
            if (const auto* c = std::get_if<ObjectChanged>(&e); c && c->handle == handle) flag->store(true);
            if (const auto* r = std::get_if<ObjectRemoved>(&e); r && r->handle == handle) flag->store(true);
        });
    }
    ~ChangeWatch() { device_.unsubscribe(id_); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    bool changed() const { return flag_->load(); }

  private:
    const Device& device_;
    std::shared_ptr<std::atomic<bool>> flag_;
    uint64_t id_ = 0;
};

// Gives a copy's final file the phone's date, as its part file was given
// (0 is a phone's "no date").
void keep_phone_date(const fs::path& file, std::optional<int64_t> date, const transfer::TransferOptions& options,
                     const struct stat* now = nullptr) {
    if (options.keep_dates && date && *date != 0) (void)set_file_modified(file, *date, now);
}

FileResult skipped(const Entry& entry, const fs::path& target) {
    return FileResult{entry.path,  text::utf8_or_replaced(target.native()), 0, Outcome::Skipped, std::nullopt, false,
                      std::nullopt};
}

// The finished part file takes its final name without replacing any file but
// the one the policy decided to replace (move_into_place). When another job
// took the name meanwhile, a copy under "skip" is skipped after all (nothing
// answered), and any other copy keeps both under the next free name. A name
// taken by the same copy (its file before this one, still closing when this
// one's place was chosen) is met as the policy meets it (choose_place): both
// are kept.
Result<std::optional<fs::path>> place_finished(const fs::path& part, const fs::path& folder, const std::string& name,
                                               fs::path final_path, std::optional<FileId> replacing, Collision chosen,
                                               Outcome& fresh, const JobFiles* written) {
    // A file this copy wrote, or whose original a copy deleted, since the
    // policy was applied is not replaced after all.
    const auto replaceable = [&](const fs::path& file) { return !written || !written->holds(file); };
    constexpr int TRIES = 100;
    for (int tries = 0; tries < TRIES; ++tries) {
        auto placed = move_into_place(part, final_path, replacing, replaceable);
        if (!placed) return fail(std::move(placed.error()));
        if (*placed) return std::optional<fs::path>(std::move(final_path));
        if (chosen == Collision::Skip && !(written && written->wrote(final_path))) return std::optional<fs::path>();
        final_path =
            folder / keep_both_name(
                         name, [&](const std::string& n) { return name_exists(folder / n); }, transfer::LOCAL_NAME_MAX);
        replacing.reset();
        fresh = Outcome::Renamed;
    }
    return fail(Error::from_errno(EEXIST));
}

} // namespace

Error changed_on_phone(const Entry& entry) {
    return Error::io(curly_quoted(entry.name) +
                     " changed on the phone while it was copied, so it stays on the phone. Copy it again when "
                     "it's finished.");
}

namespace {

// The phone's answer to a handle it doesn't know.
bool is_unknown_handle(const Error& e) {
    return e.is(Error::Variant::NotFound) ||
           (e.is(Error::Variant::Device) && e.mtp_code() == rc::INVALID_OBJECT_HANDLE);
}

} // namespace

// A phone may rename or move a folder without saying so: the listings this
// connection keeps may then name handles the phone no longer knows (it says
// so), or knows at another place (it sends nothing of them). The listings are
// dropped and read again; when a file the phone sent nothing of is no longer
// at its path, the sentence says so.
Error Device::moved_away(const Entry& entry, Error error) const {
    invalidate_all();
    auto here = stat_object(entry.storage_id, entry.path, entry.handle);
    if (here || !here.error().is(Error::Variant::NotFound)) return error;
    return Error::io(curly_quoted(entry.name) +
                     " is no longer where it was on the phone: it was moved, renamed or deleted there. Its folder "
                     "is read again the next time.");
}

namespace {

// One file's download, step by step: where the copy goes, the phone's word on
// the object, the size that bounds the read, the part file, the read, the
// checks of what arrived, the final name, and the phone's copy deleted when
// asked. Each step that fails ends the download with its error; whatever a
// step leaves to undo (the spare part file, the part file shown in the
// progress) is undone when the download goes.
class FileDownload {
  public:
    FileDownload(const Device& device, const Entry& entry, const fs::path& folder,
                 const transfer::TransferOptions& options, const transfer::Control& control, transfer::Tracker& tracker,
                 JobFiles* written)
        : device_(device), entry_(entry), folder_(folder), options_(options), control_(control), tracker_(tracker),
          written_(written), name_(transfer::local_name(entry.name)), target_(folder / name_), final_path_(target_),
          chosen_(options.collision_for(entry.path)), has_handle_(is_object_handle(entry.handle)) {}
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // The file as skipped, at the name it would have taken.
    FileResult as_skipped() const { return skipped(entry_, target_); }

    // Where the copy goes when its name is taken, as the same-name policy
    // decides; false when the file is skipped.
    bool choose_place() {
        if (!exists_following_links(target_)) return true;
        // A file this copy wrote is one of the user's files now, and so is one
        // whose phone original any copy deleted: neither is ever replaced. Of
        // two files of one copy that meet at a name, both are kept; a file
        // another copy left is skipped under "skip", as the user asked.
        Collision policy = chosen_;
        if (written_ && chosen_ != Collision::KeepBoth &&
            (written_->wrote(target_) || (chosen_ == Collision::Replace && written_->holds(target_))))
            policy = Collision::KeepBoth;
        switch (policy) {
        case Collision::Skip: return false;
        case Collision::Replace:
            fresh_ = Outcome::Replaced;
            replacing_ = file_id(target_);
            break;
        case Collision::KeepBoth:
            final_path_ = folder_ / keep_both_name(
                                        name_, [&](const std::string& n) { return name_exists(folder_ / n); },
                                        transfer::LOCAL_NAME_MAX);
            fresh_ = Outcome::Renamed;
            break;
        }
        return true;
    }

    // A fresh read of a file this connection's listing holds as it is, sized
    // (more than nothing, less than the 32-bit field's "unknown"), needs no
    // word from the phone before it: the read asks for the listing's size,
    // and the one look after it holds the phone's size, date and name to the
    // listing's and to what arrived (check_received). A file the phone then
    // tells otherwise goes the checked way (note_phone_state), read again
    // from its start. A part file to resume from, and a copy that deletes
    // the phone's original, go the checked way from the start.
    bool trust_listing() {
        if (!has_handle_ || options_.delete_after || entry_.is_folder || entry_.size == 0 ||
            entry_.size >= UNKNOWN_SIZE || !listed_so(device_, entry_))
            return false;
        trusting_listing_ = true;
        watch_.emplace(device_, entry_.handle);
        return true;
    }

    // The trusted listing was not borne out: the file is to be read again,
    // checked.
    bool doubted() const { return doubted_; }
    // ... for what the phone told of the file, not for a part file to
    // resume from.
    bool doubted_its_word() const { return doubted_ && !for_part_; }

    // The phone's word on the file changed since it was listed (an earlier
    // read of it was not borne out): no size it tells proves how long the
    // file is, and the read goes to the end the phone sends (settle_size).
    void read_to_its_end() { open_ended_ = true; }

    // The phone's own word on the object as the read begins: a file that is
    // gone by now leaves nothing behind, and one whose size or date moves
    // before the read is checked, or whose change the phone announces, was
    // being written while it was read.
    Status note_phone_state() {
        if (!has_handle_) return {};
        watch_.emplace(device_, entry_.handle);
        auto now = device_.object_state(entry_.handle, source_);
        // A property list shows no 32-bit size field: where its size is not
        // the listing's, the object info tells whether the listing's is that
        // field's word.
        if (now && source_.listed && now->size != entry_.size) now = device_.object(entry_.handle, source_);
        // A handle that names an object of another name now (the phone renamed
        // the file) is not read: its bytes would be another file's. (A handle
        // from before a reset is never asked about: download_file finds the
        // file again by its path first, as a same-named file may have taken
        // its number.)
        if (now && !now->name.empty() && now->name != entry_.name)
            return fail(device_.moved_away(entry_, Error::not_found(curly_quoted(entry_.name))));
        if (now) {
            before_ = std::move(*now);
        } else if (is_unknown_handle(now.error())) {
            device_.invalidate_all(); // see moved_away
            return fail(std::move(now.error()));
        } else if (ends_download(now.error())) {
            return fail(std::move(now.error()));
        }
        return {};
    }

    // The size that bounds the read and that what arrives must match: the
    // listing's. A 32-bit size field can't hold 4 GiB or more: it says
    // 0xFFFFFFFF then, or on some phones the size's low 32 bits. Where the
    // listing's size is what that field says now and the phone's 64-bit size
    // is larger, the larger one counts. Without a 64-bit size, a field of
    // 0xFFFFFFFF leaves the length unknown and the whole object is read, as
    // far as its storage could hold it. A size of 2^63 bytes or more is no
    // real size either: it is not known.
    Status settle_size() {
        wide_size_ = before_ && source_.wide;
        size_ = entry_.size;
        size_known_ = size_ != UNKNOWN_SIZE && size_ <= MAX_REAL_SIZE;
        if (wide_size_ && (!size_known_ || (size_ == source_.info && before_->size > size_))) {
            size_ = before_->size;
            size_known_ = true;
        } else if (!size_known_ && device_.supports(op::GET_OBJECT_PROP_VALUE)) {
            auto true_size = device_.object_size(entry_.handle);
            if (true_size && *true_size <= MAX_REAL_SIZE) {
                size_ = *true_size;
                size_known_ = true;
            } else if (!true_size && true_size.error().is(Error::Variant::Disconnected)) {
                return fail(std::move(true_size.error()));
            }
        }
        take_later_word();
        // A phone may keep telling the size a file had when it was made (0)
        // while it writes it: an empty file's read tells how long it is.
        if (size_known_ && size_ == 0 && has_handle_) {
            size_known_ = false;
            told_empty_ = true;
        }
        can_partial_ = device_.supports(op::GET_PARTIAL_OBJECT_64) ||
                       (device_.supports(op::GET_PARTIAL_OBJECT) && size_ < UNKNOWN_SIZE);
        take_larger_size();
        // Once the phone's word on the file has changed since it was listed
        // (its size or date now, or an earlier read not borne out), a size it
        // tells proves nothing: a phone may tell the old size of a file it
        // wrote on. The file is read whole, as long as the phone's answer is
        // (its data phase's own length), and anything past that end is looked
        // for before it is called whole (check_received).
        if (has_handle_ && (open_ended_ || word_changed())) {
            open_ended_ = true;
            told_ = size_known_ ? std::optional<uint64_t>(size_) : std::nullopt;
            size_known_ = false;
        }
        return {};
    }

    // Whether the phone's word as the read begins is another than the
    // listing's: another size or date of the same file.
    bool word_changed() const {
        if (!before_ || before_->is_folder || before_->name != entry_.name) return false;
        return later_.has_value() || before_->modified != entry_.modified;
    }

    // A listing's entry may be older than the file: one read when the phone
    // announced the file, while it was still writing it, tells the size and
    // date it had then. Where the phone tells another size as the read
    // begins, its word counts: that size bounds the read and what arrives
    // must match it, and its date is the copy's. A 32-bit size field that
    // can't tell the listing's size says nothing here.
    void take_later_word() {
        if (!before_ || before_->is_folder || before_->name != entry_.name) return;
        const bool comparable = source_.wide || (before_->size < UNKNOWN_SIZE && entry_.size < UNKNOWN_SIZE);
        if (!comparable || before_->size > MAX_REAL_SIZE) return;
        if (before_->size == size_) return;
        size_ = before_->size;
        size_known_ = true;
        later_ = before_->modified.value_or(0);
    }

    // A file larger than the listing said (its size the low 32 bits of the
    // one found now): the job's total and the cached listing take the size
    // found, so that neither the progress nor a later look at the folder
    // goes by the listing's.
    void take_larger_size() {
        if (!size_known_ || entry_.size == UNKNOWN_SIZE || (size_ == entry_.size && !later_)) return;
        if (size_ > entry_.size) tracker_.progress.bytes_total += size_ - entry_.size;
        if (!has_handle_ || !before_ || before_->name != entry_.name) return;
        if (before_->modified != entry_.modified && !later_) return;
        Entry found = entry_;
        found.size = size_;
        found.modified = before_->modified;
        device_.apply_change({ListingChange::Kind::Place, entry_.handle, std::move(found)});
    }

    // An object of unknown length can't be larger than its storage: a phone
    // that sends more is sending no file, and must not fill the disk. Where
    // the storage states no usable capacity, the disk's free room, less a
    // reserve, is the bound.
    Status bound_unknown_length() {
        bound_ = size_known_ ? size_ : MAX_REAL_SIZE;
        if (size_known_) return {};
        // An empty file is bounded by the disk alone, without asking the phone.
        std::optional<Result<ptp::datasets::StorageInfo>> info;
        if (!told_empty_) info = device_.storage_info(entry_.storage_id);
        if (info && *info && (*info)->max_capacity > 0 && (*info)->max_capacity <= MAX_REAL_SIZE) {
            bound_ = (*info)->max_capacity;
        } else if (info && !*info && info->error().is(Error::Variant::Disconnected)) {
            return fail(std::move(info->error()));
        } else if (auto room = free_space(folder_)) {
            bound_ = *room > FREE_SPACE_RESERVE ? *room - FREE_SPACE_RESERVE : 0;
            bound_by_disk_ = true;
        }
        return {};
    }

    // The part file is this download's alone while it runs; a spare, taken
    // when another job fills the usual one, is never resumed from or kept.
    Status claim_part() {
        auto claimed = PartClaim::claim(folder_ / part_file_name(entry_));
        if (!claimed) {
            if (auto refused = refused_name(claimed.error(), folder_, name_)) return fail(std::move(*refused));
            return fail(std::move(claimed.error()));
        }
        claim_.emplace(std::move(*claimed));
        part_ = claim_->path();
        spare_gone_.emplace(*claim_);
        keep_part_ = can_partial_ && options_.resume && !claim_->spare();
        return {};
    }

    // A part file holds the bytes of the file as the listing showed it: a
    // file that changed since is read from its start.
    Status open_part() {
        const bool as_listed =
            !later_ && (!before_ || (before_->size == size_ && before_->modified == entry_.modified));
        std::optional<uint64_t> kept;
        if (keep_part_ && size_known_ && as_listed) {
            kept = claim_->length();
            if (kept) offset_ = *kept <= size_ ? *kept : 0;
            // Bytes kept from an earlier read are resumed only on the
            // phone's word that the file is still as listed.
            if (trusting_listing_ && offset_ > 0) {
                doubted_ = true;
                for_part_ = true;
                return fail(Error::io("a part file to resume from"));
            }
            if (offset_ > 0) offset_ = QX_TRY(resumable_length());
        }
        auto opened = LocalWriter::open(part_, offset_ > 0);
        if (opened && offset_ > 0 && kept && offset_ < *kept) {
            if (auto cut = opened->cut(offset_); !cut) opened = fail(std::move(cut.error()));
        }
        if (!opened) {
            if (auto refused = refused_name(opened.error(), folder_, name_)) return fail(std::move(*refused));
            return fail(std::move(opened.error()));
        }
        writer_.emplace(std::move(*opened));
        shown_.emplace(tracker_);
        if (text::is_utf8(part_.native())) tracker_.progress.part = part_.native();
        // A part file named the old way cannot tell which phone file it came
        // from: it is never resumed from, and goes now that a new one exists.
        (void)::unlink((folder_ / unsourced_part_file_name(entry_)).c_str());
        if (offset_ > checked_) {
            tracker_.progress.bytes_done += offset_ - checked_;
            tracker_.report();
        }
        return {};
    }

    // How many of the part file's first bytes the copy goes on from. A drive
    // that failed, or lost its power, may keep a part file's length but not
    // its bytes: those written since it was last left on the disk for sure
    // (flushed_length) may read as zeros, anywhere among them. Those bytes,
    // and the last piece (64 KiB) of the ones held for sure, are read back
    // and compared with the phone's, piece by piece: the copy goes on from
    // the first byte that differs, or from the start when one of the bytes
    // held for sure differs (the phone file is another one now). A phone gone
    // or not answering, or the job cancelled, ends the copy; a phone that
    // refuses the read has the file read from its start.
    Result<uint64_t> resumable_length() {
        constexpr uint64_t last_piece = 64 * 1024;
        constexpr uint64_t piece = 1 << 20;
        // A note of more bytes than the part file holds tells of another
        // file's, or of bytes the drive lost since: it proves nothing.
        const std::optional<uint64_t> noted = flushed_length(part_);
        const uint64_t held = noted && *noted <= offset_ ? *noted : 0;
        const uint64_t from = held > last_piece ? held - last_piece : 0;
        const int fd = ::open(part_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return uint64_t{0};
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        std::vector<uint8_t> mine(static_cast<size_t>(std::min(piece, offset_ - from)));
        // The bytes compared equal count as done as they are compared.
        const auto start_over = [&]() -> uint64_t {
            tracker_.progress.bytes_done -= checked_;
            checked_ = 0;
            return 0;
        };
        for (uint64_t at = from; at < offset_;) {
            QX_CHECK(control_.check_cancelled());
            const auto length = static_cast<uint32_t>(std::min(piece, offset_ - at));
            ssize_t got;
            do got = ::pread(fd, mine.data(), length, static_cast<off_t>(at));
            while (got < 0 && errno == EINTR);
            if (got != static_cast<ssize_t>(length)) return start_over();
            auto phone = device_.read_range(entry_.handle, at, length, entry_.session);
            if (!phone) {
                if (ends_download(phone.error())) return fail(std::move(phone.error()));
                return start_over();
            }
            const auto end = mine.begin() + length;
            const uint64_t same = static_cast<uint64_t>(
                std::mismatch(mine.begin(), end, phone->begin(), phone->end()).first - mine.begin());
            if (same < length || phone->size() != length) {
                const uint64_t first_other = at + std::min<uint64_t>(same, phone->size());
                if (first_other < held) return start_over();
                logging::info(entry_.path + ": its part file holds the phone's bytes up to " +
                              std::to_string(first_other) + " of " + std::to_string(offset_) + "; read on from there");
                count_checked(first_other);
                return first_other;
            }
            at += length;
            count_checked(at);
        }
        return offset_;
    }

    // The part file's first `upto` bytes are the phone's.
    void count_checked(uint64_t upto) {
        if (upto <= checked_) return;
        tracker_.progress.bytes_done += upto - checked_;
        checked_ = upto;
        tracker_.report();
    }

    // A file read in pieces starts where its part file ends; one read whole
    // starts from nothing.
    Status read() {
        pos_ = offset_;
        FileRead reader{device_, entry_, size_, *writer_, control_, tracker_};
        const ReadEnd end =
            can_partial_ && size_known_ ? reader.partial_loop(pos_, options_.chunk_size) : reader.whole(pos_, bound_);
        if (end.status) return {};
        // A read the phone refused, cut short or overran, of a file not
        // checked before it, may have gone by a listing out of date: where
        // the phone now tells another file, it is read again, checked.
        // A file gone before any of it came is gone as the phone's word
        // before the read would have found it (note_phone_state).
        if (const Error& e = end.status.error(); trusting_listing_ && is_unknown_handle(e) && pos_ == offset_) {
            drop_part();
            device_.invalidate_all();
            return fail(e);
        }
        if (const Error& e = end.status.error(); trusting_listing_ && !ends_download(e) && !is_unknown_handle(e)) {
            auto state = phone_against_listing();
            if (!state) {
                (void)writer_->close();
                return fail(std::move(state.error()));
            }
            if (*state == Against::Differs || *state == Against::Redated) {
                drop_part();
                doubted_ = true;
                return fail(e);
            }
        }
        // Every byte that arrived stays in the part file for the next attempt,
        // unless the part file cannot be resumed from or holds no file; the
        // bytes the disk then holds for sure are noted on it, so that the
        // next attempt need not read them back.
        if (!keep_part_ || !writer_->seal()) (void)writer_->flush();
        (void)writer_->close();
        if (end.overran) {
            remove_quietly(part_);
            // Bounded by the disk's room, the file is too large for the disk;
            // smaller files may still fit.
            if (bound_by_disk_)
                return fail(Error::io("The disk hasn't room for " + curly_quoted(entry_.name) +
                                      ": the phone sent more of it than the disk can hold."));
            return fail(Error::protocol(
                size_known_ ? "got more than " + text::grouped(size_) + " bytes of " + curly_quoted(entry_.name)
                            : "it sent more of " + curly_quoted(entry_.name) + " than its storage can hold"));
        }
        if ((end.whole_read && !keep_part_) || file_length(part_) == uint64_t{0}) remove_quietly(part_);
        if (end.no_data && pos_ == offset_) return fail(device_.moved_away(entry_, end.status.error()));
        if (is_unknown_handle(end.status.error())) {
            Error why = device_.moved_away(entry_, end.status.error());
            // The phone file is no longer at its path (another copy that
            // deletes its originals, say): no later copy resumes these bytes.
            if (!is_unknown_handle(why)) remove_quietly(part_);
            return fail(std::move(why));
        }
        return fail(end.status.error());
    }

    // What arrived is the whole file, read while the phone left it alone.
    Status check_received() {
        if (auto flushed = writer_->flush(); !flushed) {
            (void)writer_->close();
            return fail(std::move(flushed.error()));
        }
        // Read by the listing: the phone's word after the read stands for
        // its word before it. A change it announced meanwhile or a word that
        // can't be had is a change while read.
        // A file of another size, name or date than listed (one a phone was
        // still writing when it was listed, or rewrote since, before the read
        // or while, which nothing tells apart) is read again, checked: it is
        // copied whole only where it holds still through that read.
        if (trusting_listing_) {
            auto state = watch_->changed() ? Result<Against>(Against::Unknown) : phone_against_listing();
            if (!state) {
                (void)writer_->close();
                return fail(std::move(state.error()));
            }
            if ((*state == Against::Differs || *state == Against::Redated) && !watch_->changed()) {
                drop_part();
                doubted_ = true;
                return fail(changed_on_phone(entry_));
            }
            if (*state != Against::Same || watch_->changed()) {
                drop_part();
                return fail(changed_on_phone(entry_));
            }
            if (pos_ != size_) {
                drop_part();
                return fail(Error::protocol("got " + text::grouped(pos_) + " of " + text::grouped(size_) +
                                            " bytes of " + curly_quoted(entry_.name)));
            }
            return {};
        }
        if (size_known_ && pos_ != size_) {
            drop_part();
            if (before_) {
                auto same = unchanged(pos_, false);
                if (!same) return fail(std::move(same.error()));
                if (!*same) return fail(changed_on_phone(entry_));
            }
            return fail(Error::protocol("got " + text::grouped(pos_) + " of " + text::grouped(size_) + " bytes of " +
                                        curly_quoted(entry_.name)));
        }
        // Bytes read while the phone was writing the file are neither its old
        // nor its new content: they are never called a copy.
        if (auto same = unchanged(pos_, size_known_); !same) {
            (void)writer_->close();
            return fail(std::move(same.error()));
        } else if (before_ && !*same) {
            drop_part();
            return fail(changed_on_phone(entry_));
        }
        // Read to the end the phone sent: a file the phone tells longer than
        // that, or that goes on past it, was not read whole.
        if (open_ended_) {
            auto past = goes_on_past(pos_);
            if (!past) {
                (void)writer_->close();
                return fail(std::move(past.error()));
            }
            if (*past || (told_ && *told_ > pos_)) {
                drop_part();
                return fail(changed_on_phone(entry_));
            }
        }
        return {};
    }

    // Whether the part file was closed already (close_part).
    bool part_closed() const { return part_closed_; }

    // The read is over: the progress no longer shows the part file, and the
    // steps left touch no progress (they may run on another thread).
    void read_over() { shown_.reset(); }

    // The part file closed with the phone's date, and checked on the disk.
    Status close_part() {
        part_closed_ = true;
        // The phone's copy is about to go: the local one must be on the disk
        // first. A size that only a 32-bit field told may be a larger file's
        // low 32 bits, so such a file stays on the phone.
        delete_phone_copy_ = options_.delete_after && size_known_ && wide_size_ && has_handle_ && before_.has_value();
        if (delete_phone_copy_) {
            if (auto synced = writer_->sync(); !synced) {
                (void)writer_->close();
                return fail(std::move(synced.error()));
            }
        }
        // 0 is a phone's "no date"; any other date is kept as closely as the
        // file system holds it, or not at all.
        if (const std::optional<int64_t> date = modified(); options_.keep_dates && date && *date != 0)
            (void)writer_->set_modified(*date);
        // The copy carries no note of a part file's.
        if (offset_ > 0) writer_->drop_seal();
        QX_CHECK(writer_->close());
        // A disk may answer "written" and keep nothing (a failing or fake
        // stick): what it holds now is what counts. The same look tells the
        // file's number, by which it is known once it has its name.
        struct stat now {};
        const bool looked = qx::fs::file_layer().stat(part_.c_str(), &now, false) == 0 && S_ISREG(now.st_mode);
        if (looked) ours_ = FileId{static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)};
        if (const std::optional<uint64_t> kept = looked ? std::optional<uint64_t>(now.st_size) : std::nullopt;
            kept != pos_) {
            remove_quietly(part_);
            return fail(Error::destination("The disk didn't keep " + curly_quoted(name_) + ": it holds " +
                                               text::grouped(kept.value_or(0)) + " of its " + text::grouped(pos_) +
                                               " bytes. The file stays on the phone.",
                                           "not_kept"));
        }
        return {};
    }

    // The phone's object, when its copy is about to go, checked once more to
    // be as it was when the read began.
    Status recheck_before_delete() {
        if (!delete_phone_copy_) return {};
        auto same = unchanged(pos_, size_known_);
        if (!same) return fail(std::move(same.error()));
        if (!*same) {
            remove_quietly(part_);
            return fail(changed_on_phone(entry_));
        }
        return {};
    }

    // The finished part file takes its final name (place_finished) and keeps
    // the phone's date; false when another job took the name meanwhile and
    // the file is skipped after all.
    Result<bool> place() {
        auto placed = place_finished(part_, folder_, name_, final_path_, replacing_, chosen_, fresh_, written_);
        if (!placed) return fail(std::move(placed.error()));
        spare_gone_->placed = placed->has_value();
        if (!*placed) {
            remove_quietly(part_);
            return false;
        }
        final_path_ = **placed;
        // One look at the file under its name tells both its length and its date.
        struct stat now {};
        const bool looked = qx::fs::file_layer().stat(final_path_.c_str(), &now, false) == 0 && S_ISREG(now.st_mode);
        if (const std::optional<uint64_t> kept = looked ? std::optional<uint64_t>(now.st_size) : std::nullopt;
            kept != pos_) {
            remove_quietly(final_path_);
            return fail(Error::destination("The disk didn't keep " + curly_quoted(final_path_.filename().native()) +
                                               ": it holds " + text::grouped(kept.value_or(0)) + " of its " +
                                               text::grouped(pos_) + " bytes. The file stays on the phone.",
                                           "not_kept"));
        }
        keep_phone_date(final_path_, modified(), options_, &now);
        return true;
    }

    // A copy that its caller records, or whose phone original goes, is whole
    // on its drive first: its bytes and its name in its folder. A drive
    // that fails here keeps the file unrecorded and the phone's copy where
    // it is.
    Status make_whole() {
        if (!options_.keep_on_drive && !delete_phone_copy_) return {};
        // A file whose original is to go is known to every copy before the
        // flush that comes first, so that none replaces it meanwhile.
        if (delete_phone_copy_ && written_ && !announced_) {
            written_->add(final_path_, true);
            announced_ = true;
        }
        return qx::fs::flush_to_drive(final_path_);
    }

    // The phone's copy deleted when the copy was asked to and could check it,
    // by its handle in the session it was read in (`session`) only; the same
    // copy's later files learn of this one either way.
    void delete_phone_copy(uint64_t session) {
        if (delete_phone_copy_) {
            // Every copy learns of the file before its original goes, so that
            // none replaces it from now on; one that did so just before leaves
            // another file at the name, and the original stays.
            if (written_ && !announced_) written_->add(final_path_, true);
            if (ours_ && file_id(final_path_) == ours_) {
                auto deleted = device_.with_in(session, [&](session::Session& s) {
                    return s.call(op::DELETE_OBJECT, {entry_.handle, 0});
                });
                if (deleted) {
                    device_.invalidate(entry_.storage_id, entry_.parent);
                    removed_ = true;
                }
            }
        } else if (options_.delete_after) {
            logging::info(entry_.path + " stays on the phone: " +
                          (!size_known_ || (before_ && !wide_size_) ? "its length could not be checked"
                           : has_handle_                            ? "it could not be checked"
                                                                    : "it has no usable handle"));
        }
        if (written_ && !delete_phone_copy_) written_->add(final_path_, false);
    }

    FileResult result() const {
        return FileResult{entry_.path,  text::utf8_or_replaced(final_path_.native()),
                          pos_,         offset_ > 0 ? Outcome::Resumed : fresh_,
                          std::nullopt, removed_,
                          later_};
    }

    // Removes what was read: the phone was reset while it was read, so its
    // bytes may be another object's.
    void forget_read() {
        if (writer_) (void)writer_->close();
        if (!part_.empty()) remove_quietly(part_);
    }

  private:
    // The phone's date of the file the copy is made of.
    std::optional<int64_t> modified() const { return later_ ? before_->modified : entry_.modified; }

    // Removes the part file, closed.
    void drop_part() {
        (void)writer_->close();
        remove_quietly(part_);
    }

    // Whether the phone holds bytes of the object at `end` and beyond: one
    // byte asked for there, where the phone reads parts of files. A refusal
    // there says the object ends before.
    Result<bool> goes_on_past(uint64_t end) const {
        const bool can = device_.supports(op::GET_PARTIAL_OBJECT_64) ||
                         (device_.supports(op::GET_PARTIAL_OBJECT) && end < UNKNOWN_SIZE);
        if (!can) return false;
        auto more = device_.read_range(entry_.handle, end, 1);
        if (more) return !more->empty();
        if (ends_download(more.error())) return fail(std::move(more.error()));
        return false;
    }

    // Whether the phone's object is as it was when the read began.
    Result<bool> unchanged(uint64_t received, bool size_known) const {
        if (!before_ || watch_->changed()) return false;
        Device::SizeSource again;
        auto now = source_.listed ? device_.object_state(entry_.handle, again) : device_.object(entry_.handle, again);
        if (!now) {
            // A phone that stopped answering tells nothing of its file: that
            // is said, not that the file changed.
            if (ends_download(now.error())) return fail(std::move(now.error()));
            return false;
        }
        if (now->size != before_->size || now->modified != before_->modified) return false;
        if (size_known && now->size <= MAX_REAL_SIZE && now->size != UNKNOWN_SIZE && now->size != received)
            return false;
        return !watch_->changed();
    }

    // The phone's object against the listing's entry: the same size, date and
    // name; another size or name (or no file at all); the same but for its
    // date; or no word (a phone that stops answering ends the download).
    enum class Against { Same, Differs, Redated, Unknown };
    Result<Against> phone_against_listing() const {
        Device::SizeSource source;
        auto now = device_.object_state(entry_.handle, source);
        if (!now) {
            if (ends_download(now.error())) return fail(std::move(now.error()));
            return Against::Unknown;
        }
        if (now->is_folder || now->name != entry_.name || now->size != entry_.size) return Against::Differs;
        if (now->modified == entry_.modified) return Against::Same;
        // The listing takes the phone's date, so that the file's next copy
        // goes by it.
        Entry found = entry_;
        found.modified = now->modified;
        device_.apply_change({ListingChange::Kind::Place, entry_.handle, std::move(found)});
        return Against::Redated;
    }

    // Removes a spare part file that did not become the final file.
    struct SpareGone {
        const PartClaim& claim;
        bool placed = false;
        explicit SpareGone(const PartClaim& c) : claim(c) {}
        ~SpareGone() {
            if (claim.spare() && !placed) remove_quietly(claim.path());
        }
    };
    // Shows the part file in the progress while it is written.
    struct PartShown {
        transfer::Tracker& tracker;
        explicit PartShown(transfer::Tracker& t) : tracker(t) {}
        ~PartShown() { tracker.progress.part.clear(); }
    };

    const Device& device_;
    // The entry and the folder are the copy's own: its closing steps may run
    // after the loop that read it went on to the next file.
    const Entry entry_;
    const fs::path folder_;
    const transfer::TransferOptions& options_;
    const transfer::Control& control_;
    transfer::Tracker& tracker_;
    JobFiles* written_;

    // Where the copy goes.
    const std::string name_;
    const fs::path target_;
    fs::path final_path_;
    Outcome fresh_ = Outcome::Copied;
    const Collision chosen_;
    // The one file the copy may replace, when the policy decided so.
    std::optional<FileId> replacing_;

    // The phone's object as the read began.
    const bool has_handle_;
    // The read goes by the listing alone, checked after it (trust_listing).
    bool trusting_listing_ = false;
    bool doubted_ = false;
    bool for_part_ = false;
    std::optional<ChangeWatch> watch_;
    std::optional<Entry> before_;
    // Where the phone's size came from (see Device::object).
    Device::SizeSource source_;
    // The phone's date (0: none) where its word as the read began differs
    // from the listing's, which the copy then goes by (take_later_word).
    std::optional<int64_t> later_;

    // The read's size and bound.
    bool wide_size_ = false;
    uint64_t size_ = 0;
    bool size_known_ = false;
    bool can_partial_ = false;
    uint64_t bound_ = 0;
    bool bound_by_disk_ = false;
    // The phone told the file is empty: its length is what its read brings.
    bool told_empty_ = false;
    // The read goes to the end the phone sends (read_to_its_end), and the
    // size the phone told as it began, where it told one.
    bool open_ended_ = false;
    std::optional<uint64_t> told_;

    // The part file. The members below it go first, in reverse order: the
    // progress stops showing it, the writer closes, a spare goes, the claim
    // ends.
    std::optional<PartClaim> claim_;
    fs::path part_;
    std::optional<SpareGone> spare_gone_;
    bool keep_part_ = false;
    uint64_t offset_ = 0;
    // The part file's first bytes compared with the phone's and counted as
    // done (resumable_length).
    uint64_t checked_ = 0;
    std::optional<LocalWriter> writer_;
    std::optional<PartShown> shown_;

    // The read and what became of the file.
    uint64_t pos_ = 0;
    bool part_closed_ = false;
    bool delete_phone_copy_ = false;
    std::optional<FileId> ours_;
    bool removed_ = false;
    bool announced_ = false; // the file was told to every copy before its flush
};

} // namespace

namespace {

// How many resets a file's copy follows before it gives up.
constexpr int RESETS_FOLLOWED = 2;

// The entry, listed in an earlier session than the phone's `now`, as the
// phone's present session numbers it: found again by its storage and path.
// Its listing's word (name, size, date) stays, so that the file is held to
// it as ever; a file gone from its path, or a folder there now, is said to
// be no longer where it was.
Result<Entry> found_again(const Device& device, const Entry& entry) {
    for (int tries = 0; tries <= RESETS_FOLLOWED; ++tries) {
        const uint64_t now = device.session_number();
        auto here = device.stat(entry.storage_id, entry.path);
        if (!here && session::is_reset_refusal(here.error())) continue;
        if (!here && !here.error().is(Error::Variant::NotFound)) return fail(std::move(here.error()));
        if (!here || here->is_folder)
            return fail(Error::io(curly_quoted(entry.name) +
                                  " is no longer where it was on the phone: it was moved, renamed or deleted there. "
                                  "Its folder is read again the next time."));
        if (here->session != 0 && here->session != now) continue;
        logging::info(entry.path + " was listed before the phone was reset: found again by its path");
        Entry again = entry;
        again.handle = here->handle;
        again.parent = here->parent;
        again.session = here->session != 0 ? here->session : now;
        return again;
    }
    return fail(session::reset_refusal());
}

} // namespace

Result<FileResult> Device::download_file(const Entry& entry, const fs::path& folder,
                                         const transfer::TransferOptions& options, const transfer::Control& control,
                                         transfer::Tracker& tracker, JobFiles* written) const {
    ReadFile read = QX_TRY(read_file(entry, folder, options, control, tracker, written));
    return read.close();
}

Result<ReadFile> Device::read_file(const Entry& listed, const fs::path& folder,
                                   const transfer::TransferOptions& options, const transfer::Control& control,
                                   transfer::Tracker& tracker, JobFiles* written) const {
    // The entry as the phone's present session numbers it, where it was
    // listed in an earlier one.
    std::optional<Entry> again;
    int resets = 0;
    // First by the listing, checked after the read; where that is not borne
    // out, once more with the phone's word before the read, to the end the
    // phone sends.
    bool doubted = false;
    for (bool trusting = true;; trusting = false) {
        // A handle learnt before a reset may name another object now, even
        // one of the same name, size and date: the file is found by its path
        // first. One unknown is taken as of now.
        uint64_t session = session_number();
        if (const Entry& known = again ? *again : listed;
            known.session != 0 && known.session != session && is_object_handle(known.handle)) {
            again = QX_TRY(found_again(*this, known));
            session = again->session;
        }
        const Entry& entry = again ? *again : listed;
        auto copy = std::make_unique<FileDownload>(*this, entry, folder, options, control, tracker, written);
        if (doubted) copy->read_to_its_end();
        if (!copy->choose_place()) return ReadFile(copy->as_skipped());
        const uint64_t done_before = tracker.progress.bytes_done;
        Status steps = [&]() -> Status {
            if (!trusting || !copy->trust_listing()) QX_CHECK(copy->note_phone_state());
            QX_CHECK(copy->settle_size());
            QX_CHECK(copy->bound_unknown_length());
            QX_CHECK(copy->claim_part());
            QX_CHECK(copy->open_part());
            QX_CHECK(copy->read());
            QX_CHECK(copy->check_received());
            // A copy that deletes the phone's original makes sure of its
            // local copy, and of the phone's, while the read's session holds.
            if (!options.delete_after) return {};
            QX_CHECK(copy->close_part());
            return copy->recheck_before_delete();
        }();
        // A reset while the file was read: what came may be partly another
        // object's, and is not kept, nor resumed from; the file is found again
        // and read again, unless the copy ends anyway (stopped, the phone gone).
        if (session_number() != session && is_object_handle(entry.handle)) {
            copy->forget_read();
            if (!steps && ends_download(steps.error())) return fail(std::move(steps.error()));
            tracker.progress.bytes_done = done_before;
            if (++resets > RESETS_FOLLOWED) return fail(session::reset_refusal());
            if (!again) again = listed;
            again->session = session;
            logging::info(entry.path + ": the phone was reset while it was read; read again");
            continue;
        }
        if (!steps) {
            if (!copy->doubted()) return fail(std::move(steps.error()));
            logging::info(entry.path + ": " + steps.error().message() + "; read again with the phone's word first");
            tracker.progress.bytes_done = done_before;
            doubted = copy->doubted_its_word();
            continue;
        }
        copy->read_over();
        return ReadFile([copy = std::move(copy), session]() -> Result<FileResult> {
            if (!copy->part_closed()) QX_CHECK(copy->close_part());
            if (!QX_TRY(copy->place())) return copy->as_skipped();
            QX_CHECK(copy->make_whole());
            copy->delete_phone_copy(session);
            return copy->result();
        });
    }
}

Result<FileResult> ReadFile::close() {
    if (closed_) return fail(Error::invalid_argument("the file's copy was closed already"));
    closed_ = true;
    if (done_) return std::move(*done_);
    auto steps = std::move(steps_);
    return steps();
}

// ---- loops ------------------------------------------------------------------

namespace {

// `folder` without a trailing separator, so that its parents compare as text.
fs::path plain_folder(const fs::path& folder) {
    fs::path p = folder.lexically_normal();
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
}

fs::path folder_in(const fs::path& destination, const fs::path& relative) {
    return relative.empty() ? destination : plain_folder(destination / relative);
}

// Creates `folder` and every missing folder above it (mode 0777 before the
// umask), appending each folder it made to `made`, the highest first.
Status make_folders(const fs::path& folder, std::vector<fs::path>& made) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return fail(Error::from_errno(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return fail(Error::from_errno(errno));
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (qx::fs::file_layer().mkdir(it->c_str(), 0777) != 0) {
            if (errno == EEXIST) continue; // made by someone else meanwhile
            return fail(Error::from_errno(errno));
        }
        made.push_back(*it);
    }
    return {};
}

// Flushes the names of the folders made since `from` into their parents, so
// that a file flushed into one of them (one that is recorded, or whose phone
// original goes) is not lost with its folder.
Status flush_made_folders(const std::vector<fs::path>& made, size_t from, const transfer::TransferOptions& options) {
    if (!options.keep_on_drive && !options.delete_after) return {};
    for (size_t i = from; i < made.size(); ++i) QX_CHECK(qx::fs::flush_folder(folder_of(made[i])));
    return {};
}

// Removes every folder a copy made, deepest first, when nothing was copied.
void remove_made_folders(const std::vector<fs::path>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)::rmdir(it->c_str());
}

// Removes, deepest first, the folders a copy made for files and left empty (its
// files failed or were stopped); folders made for empty phone folders stay.
void remove_empty_made_folders(const std::vector<WalkFile>& plan, const fs::path& destination,
                               const std::vector<fs::path>& made) {
    if (made.empty()) return;
    std::set<fs::path> for_files;
    for (const auto& [entry, relative] : plan) {
        for (fs::path p = folder_in(destination, relative);; p = p.parent_path())
            if (!for_files.insert(p).second || p.empty() || p == p.parent_path()) break;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (for_files.contains(*it)) (void)::rmdir(it->c_str()); // fails, as it should, when not empty
}

} // namespace

namespace {

// A file at least this large is read only once the file before it is closed
// (see download_plan).
constexpr uint64_t CLOSED_BEFORE_LARGE = 16ULL << 20;

} // namespace

Result<transfer::TransferReport> Device::download_planned(std::vector<WalkFile> plan, const fs::path& destination,
                                                          const transfer::TransferOptions& options,
                                                          const transfer::Control& control,
                                                          const transfer::ProgressCallback& progress,
                                                          const OnFile& on_file) const {
    std::vector<fs::path> made;
    return download_plan(std::move(plan), destination, options, control, progress, on_file, made);
}

Result<transfer::TransferReport> Device::download_plan(std::vector<WalkFile> plan, const fs::path& destination_in,
                                                       const transfer::TransferOptions& options,
                                                       const transfer::Control& control,
                                                       const transfer::ProgressCallback& progress,
                                                       const OnFile& on_file, std::vector<fs::path>& made) const {
    const fs::path destination = plain_folder(destination_in);
    if (auto ok = make_folders(destination, made); !ok || !(ok = flush_made_folders(made, 0, options))) {
        remove_made_folders(made);
        // A folder that can't be made on a drive that refuses writes (read
        // only, full) is said as the drive's trouble, with what to do.
        if (qx::fs::is_drive_errno(ok.error().os_errno()))
            return fail(qx::fs::drive_error(destination, ok.error().os_errno(), "try again", std::nullopt));
        return fail(std::move(ok.error()));
    }
    struct Tidy {
        const std::vector<WalkFile>& plan;
        const fs::path& destination;
        const std::vector<fs::path>& made;
        ~Tidy() { remove_empty_made_folders(plan, destination, made); }
    } tidy{plan, destination, made};

    transfer::Progress start;
    // An object of unknown length counts nothing towards the total.
    auto known_size = [](const Entry& e) { return e.size != UNKNOWN_SIZE && e.size <= MAX_REAL_SIZE ? e.size : 0; };
    for (const auto& [entry, relative] : plan) start.bytes_total += known_size(entry);
    start.files_total = plan.size();
    transfer::Tracker tracker(progress, std::move(start));
    tracker.report();

    transfer::TransferReport report;
    JobFiles written(options.copy);
    // The destination stays on the drive it began on: a drive unmounted under
    // the job leaves its mount-point folder on this computer's own disk,
    // which must not be filled instead.
    const qx::fs::DriveWatch watch(destination);
    const Error missing = Error::destination("The folder \u201C" + destination.filename().string() +
                                                 "\u201D was moved or deleted. Choose another folder, then try again.",
                                             "destination_missing");
    // What became of a file, told in the order of the files: its report, the
    // job's files and the caller told; the error that ends the job, if any.
    // For a file the phone gave all its bytes, this runs with its closing
    // steps, beside the next file's read.
    struct Verdict {
        bool done = false;
        std::optional<Error> stop;
    };
    auto settle = [&](const Entry& entry, const fs::path& local_folder, Result<FileResult> result,
                      bool from_earlier) -> Verdict {
        if (result && !from_earlier) written.copied(entry, *result);
        if (on_file) on_file(entry, result);
        if (result) {
            report.add(std::move(*result));
            return {true, std::nullopt};
        }
        const Error& e = result.error();
        // A copy stopped by the user, or by a full disk, leaves no part
        // file behind: the user was told the file in progress is removed,
        // and a full disk needs the room. A lost phone keeps it, to resume.
        if (e.is(Error::Variant::Cancelled) || is_disk_full(e))
            remove_unclaimed_part(local_folder / part_file_name(entry));
        // A used-up quota is the user's share of the drive, which itself
        // has room: said by the drive's name, not as a full disk.
        if (e.os_errno() == EDQUOT) return {false, qx::fs::drive_error(destination, EDQUOT, "try again", watch.name())};
        if (ends_download(e)) return {false, e};
        // A drive that fails or went away ends the job, said as such.
        if (auto trouble = watch.trouble("try again", missing)) return {false, std::move(*trouble)};
        if (qx::fs::is_drive_errno(e.os_errno()))
            return {false, qx::fs::drive_error(destination, e.os_errno(), "try again", watch.name())};
        logging::warn(entry.path + ": " + e.message());
        report.add_failure(entry.path, e);
        return {false, std::nullopt};
    };
    // A file's end: counted as done when it is whole on the disk (or
    // skipped), or the error that ends the job.
    auto tell = [&](Verdict v) -> Status {
        if (v.stop) return fail(std::move(*v.stop));
        if (v.done) {
            tracker.progress.files_done += 1;
            tracker.report();
        }
        return {};
    };
    // The file closing now, once closed.
    std::optional<Verdict> closed;
    Closing closing;
    auto take_closed = [&]() -> Status {
        closing.wait();
        if (!closed) return {};
        Verdict v = std::move(*closed);
        closed.reset();
        return tell(std::move(v));
    };
    for (const auto& [entry, relative] : plan) {
        QX_CHECK(control.wait_if_paused());
        if (auto trouble = watch.trouble("try again", missing)) return fail(std::move(*trouble));
        tracker.start_file(entry.name);
        const uint64_t before = tracker.progress.bytes_done;
        // The count of files done never waits for a long read: a large file
        // is read once the one before it is closed.
        if (known_size(entry) >= CLOSED_BEFORE_LARGE) QX_CHECK(take_closed());

        const fs::path local_folder = folder_in(destination, relative);
        const size_t made_before = made.size();
        auto folder_made = make_folders(local_folder, made);
        if (folder_made) folder_made = flush_made_folders(made, made_before, options);
        // A file an earlier job of the same copy made (one stopped when the
        // phone went away) is copied already: it is counted as it was.
        std::optional<FileResult> earlier = folder_made ? written.earlier(entry) : std::nullopt;
        Result<ReadFile> read = !folder_made ? Result<ReadFile>(fail(std::move(folder_made.error())))
                                : earlier    ? Result<ReadFile>(ReadFile(std::move(*earlier)))
                                             : read_file(entry, local_folder, options, control, tracker, &written);
        // The file before ends first; the bytes then move on by this whole
        // file, whatever became of it.
        QX_CHECK(take_closed());
        if (tracker.progress.bytes_done - before < known_size(entry))
            tracker.progress.bytes_done = before + known_size(entry);
        tracker.report();
        if (!read) {
            QX_CHECK(tell(settle(entry, local_folder, fail(std::move(read.error())), false)));
            continue;
        }
        // A copy that deletes the phone's originals deletes each before the
        // next file's read: the phone is asked one thing at a time, and a
        // phone that stops answering has given up every file it copied.
        if (options.delete_after) {
            QX_CHECK(tell(settle(entry, local_folder, read->close(), earlier.has_value())));
            continue;
        }
        // Should the closing steps fail in a way they can't tell, the job
        // ends rather than miscount the file.
        closed = Verdict{false, Error::io("The copy of " + curly_quoted(entry.name) + " could not be finished.")};
        closing.hand([&, &entry = entry, local_folder, read = std::make_shared<ReadFile>(std::move(*read)),
                      from_earlier = earlier.has_value()] {
            closed = settle(entry, local_folder, read->close(), from_earlier);
        });
    }
    QX_CHECK(take_closed());
    return report;
}

Result<transfer::TransferReport> Device::download_entries(const std::vector<Entry>& entries,
                                                          const fs::path& destination_in,
                                                          const transfer::TransferOptions& options,
                                                          const transfer::Control& control,
                                                          const transfer::ProgressCallback& progress) const {
    const fs::path destination = plain_folder(destination_in);
    // The plan comes from what the phone holds as the copy starts: the kept
    // listing of each chosen file's folder is checked against the phone
    // first, as a walk checks each folder it lists (checked_children). A
    // phone may rewrite a file without a word, and one may bring its word on
    // a file up to date only when the file's folder is listed; a file found
    // otherwise than listed is then read by the phone's word. A folder whose
    // listing isn't kept, or was kept in an earlier session, is left to the
    // read of each file.
    std::set<FolderKey> checked;
    for (const Entry& entry : entries) {
        const FolderKey key{entry.storage_id, entry.parent};
        if (entry.is_folder || !checked.insert(key).second) continue;
        if (entry.session != 0 && entry.session != session_number()) continue;
        bool kept = false;
        {
            std::lock_guard lock(shared_->cache_lock);
            kept = shared_->children_cache.contains(key) || shared_->paged_folders.contains(key);
        }
        if (!kept) continue;
        auto listing = checked_children(entry.storage_id, entry.parent, parent_path_of(entry.path));
        if (!listing && ends_download(listing.error())) return fail(std::move(listing.error()));
    }
    std::vector<WalkFile> plan;
    std::vector<fs::path> folders;
    for (const Entry& entry : entries) {
        if (!entry.is_folder) {
            plan.emplace_back(entry, fs::path());
            continue;
        }
        if (entry.handle == ROOT_HANDLE) return fail(Error::invalid_argument("Choose a folder, not the whole storage"));
        QX_CHECK(walk_into(entry, fs::path(transfer::local_name(entry.name)), control, plan, folders));
    }
    std::vector<fs::path> made;
    for (const fs::path& folder : folders) {
        const size_t made_before = made.size();
        if (auto ok = make_folders(folder_in(destination, folder), made);
            !ok || !(ok = flush_made_folders(made, made_before, options))) {
            remove_made_folders(made);
            return fail(std::move(ok.error()));
        }
    }
    return download_plan(std::move(plan), destination, options, control, progress, nullptr, made);
}

} // namespace qx::device
