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
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "device/device.hpp"
#include "device/path.hpp"
#include "fs/file_layer.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "text/case.hpp"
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
    if (bytes.size() > limit_ - received_) {
        overran_ = true;
        return fail(Error::protocol("more bytes than the file can hold"));
    }
    QX_CHECK(writer_.write(bytes));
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
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    if (phone_original_deleted) l.deleted.add(r);
    if (copy_.empty())
        own_.add(std::move(r));
    else
        l.copies[copy_].add(std::move(r));
}

bool JobFiles::holds(const fs::path& file) const { return knows(file, true); }

bool JobFiles::wrote(const fs::path& file) const { return knows(file, false); }

bool JobFiles::knows(const fs::path& file, bool with_deleted) const {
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
    // more than is left of the file.
    ReadEnd partial_loop(uint64_t& pos, uint64_t chunk_size) {
        Shared& shared = *device.shared();
        const bool has64 = device.supports(op::GET_PARTIAL_OBJECT_64);
        const bool has32 = device.supports(op::GET_PARTIAL_OBJECT);
        const uint64_t chunk = std::max(chunk_size, MIN_CHUNK);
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
            auto r = read_with_busy_retry(device, code, params, sink);
            if (r) {
                if (sink.received() == 0) return {fail(Error::protocol("the phone sent no data")), false, false, true};
                pos += sink.received();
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
        if (!r) return {fail(std::move(r.error())), true, sink.overran()};
        pos += sink.received();
        return {};
    }

    // One whole-object read of at most `bound` bytes.
    ReadEnd whole(uint64_t& pos, uint64_t bound) {
        FileSink sink(writer, control, tracker);
        sink.limit_to(bound);
        auto r = read_with_busy_retry(device, op::GET_OBJECT, {entry.handle}, sink);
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
void keep_phone_date(const fs::path& file, const Entry& entry, const transfer::TransferOptions& options) {
    if (options.keep_dates && entry.modified && *entry.modified != 0) (void)set_file_modified(file, *entry.modified);
}

FileResult skipped(const Entry& entry, const fs::path& target) {
    return FileResult{entry.path, text::utf8_or_replaced(target.native()), 0, Outcome::Skipped, std::nullopt, false};
}

// The finished part file takes its final name without replacing any file but
// the one the policy decided to replace (move_into_place). When another job
// took the name meanwhile, a copy under "skip" is skipped after all (nothing
// answered), and any other copy keeps both under the next free name.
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
        if (chosen == Collision::Skip) return std::optional<fs::path>();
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

Result<FileResult> Device::download_file(const Entry& entry, const fs::path& folder,
                                         const transfer::TransferOptions& options, const transfer::Control& control,
                                         transfer::Tracker& tracker, JobFiles* written) const {
    const std::string name = transfer::local_name(entry.name);
    const fs::path target = folder / name;
    fs::path final_path = target;
    Outcome fresh = Outcome::Copied;
    const Collision chosen = options.collision_for(entry.path);
    // The one file the copy may replace, when the policy decided so.
    std::optional<FileId> replacing;
    if (exists_following_links(target)) {
        // A file this copy wrote is one of the user's files now, and so is one
        // whose phone original any copy deleted: neither is ever replaced. Of
        // two files of one copy that meet at a name, both are kept; a file
        // another copy left is skipped under "skip", as the user asked.
        Collision policy = chosen;
        if (written && chosen != Collision::KeepBoth &&
            (written->wrote(target) || (chosen == Collision::Replace && written->holds(target))))
            policy = Collision::KeepBoth;
        switch (policy) {
        case Collision::Skip: return skipped(entry, target);
        case Collision::Replace:
            fresh = Outcome::Replaced;
            replacing = file_id(target);
            break;
        case Collision::KeepBoth:
            final_path = folder / keep_both_name(
                                      name, [&](const std::string& n) { return name_exists(folder / n); },
                                      transfer::LOCAL_NAME_MAX);
            fresh = Outcome::Renamed;
            break;
        }
    }

    // The phone's own word on the object as the read begins: a file that is
    // gone by now leaves nothing behind, and one whose size or date moves
    // before the read is checked, or whose change the phone announces, was
    // being written while it was read.
    const bool has_handle = is_object_handle(entry.handle);
    std::optional<ChangeWatch> watch;
    std::optional<Entry> before;
    // Where the phone's size came from (see Device::object).
    SizeSource source;
    if (has_handle) {
        watch.emplace(*this, entry.handle);
        auto now = object_state(entry.handle, source);
        // A property list shows no 32-bit size field: where its size is not
        // the listing's, the object info tells whether the listing's is that
        // field's word.
        if (now && source.listed && now->size != entry.size) now = object(entry.handle, source);
        if (now) {
            before = std::move(*now);
        } else if (is_unknown_handle(now.error())) {
            invalidate_all(); // see moved_away
            return fail(std::move(now.error()));
        } else if (now.error().is(Error::Variant::Disconnected) || now.error().is(Error::Variant::Cancelled)) {
            return fail(std::move(now.error()));
        }
    }
    // Whether the phone's object is as it was when the read began.
    auto unchanged = [&](uint64_t received, bool size_known) -> Result<bool> {
        if (!before || watch->changed()) return false;
        SizeSource again;
        auto now = source.listed ? object_state(entry.handle, again) : object(entry.handle, again);
        if (!now) {
            if (now.error().is(Error::Variant::Disconnected)) return fail(std::move(now.error()));
            return false;
        }
        if (now->size != before->size || now->modified != before->modified) return false;
        if (size_known && now->size <= MAX_REAL_SIZE && now->size != UNKNOWN_SIZE && now->size != received)
            return false;
        return !watch->changed();
    };

    // The size that bounds the read and that what arrives must match: the
    // listing's. A 32-bit size field can't hold 4 GiB or more: it says
    // 0xFFFFFFFF then, or on some phones the size's low 32 bits. Where the
    // listing's size is what that field says now and the phone's 64-bit size
    // is larger, the larger one counts. Without a 64-bit size, a field of
    // 0xFFFFFFFF leaves the length unknown and the whole object is read, as
    // far as its storage could hold it. A size of 2^63 bytes or more is no
    // real size either: it is not known.
    const bool wide_size = before && source.wide;
    uint64_t size = entry.size;
    bool size_known = size != UNKNOWN_SIZE && size <= MAX_REAL_SIZE;
    if (wide_size && (!size_known || (size == source.info && before->size > size))) {
        size = before->size;
        size_known = true;
    } else if (!size_known && supports(op::GET_OBJECT_PROP_VALUE)) {
        auto true_size = object_size(entry.handle);
        if (true_size && *true_size <= MAX_REAL_SIZE) {
            size = *true_size;
            size_known = true;
        } else if (!true_size && true_size.error().is(Error::Variant::Disconnected)) {
            return fail(std::move(true_size.error()));
        }
    }
    const bool can_partial =
        supports(op::GET_PARTIAL_OBJECT_64) || (supports(op::GET_PARTIAL_OBJECT) && size < UNKNOWN_SIZE);

    // An object of unknown length can't be larger than its storage: a phone
    // that sends more is sending no file, and must not fill the disk. Where
    // the storage states no usable capacity, the disk's free room, less a
    // reserve, is the bound.
    uint64_t bound = size_known ? size : MAX_REAL_SIZE;
    bool bound_by_disk = false;
    if (!size_known) {
        auto info = storage_info(entry.storage_id);
        if (info && info->max_capacity > 0 && info->max_capacity <= MAX_REAL_SIZE) {
            bound = info->max_capacity;
        } else if (!info && info.error().is(Error::Variant::Disconnected)) {
            return fail(std::move(info.error()));
        } else if (auto room = free_space(folder)) {
            bound = *room > FREE_SPACE_RESERVE ? *room - FREE_SPACE_RESERVE : 0;
            bound_by_disk = true;
        }
    }

    // The part file is this download's alone while it runs; a spare, taken
    // when another job fills the usual one, is never resumed from or kept.
    auto claimed = PartClaim::claim(folder / part_file_name(entry));
    if (!claimed) {
        if (auto refused = refused_name(claimed.error(), folder, name)) return fail(std::move(*refused));
        return fail(std::move(claimed.error()));
    }
    const fs::path part = claimed->path();
    struct SpareGone {
        const PartClaim& claim;
        bool placed = false;
        ~SpareGone() {
            if (claim.spare() && !placed) remove_quietly(claim.path());
        }
    } spare_gone{*claimed};
    const bool keep_part = can_partial && options.resume && !claimed->spare();

    // A part file holds the bytes of the file as the listing showed it: a
    // file that changed since is read from its start.
    const bool as_listed = !before || (before->size == size && before->modified == entry.modified);
    uint64_t offset = 0;
    if (keep_part && size_known && as_listed) {
        if (auto length = file_length(part)) offset = *length <= size ? *length : 0;
    }
    auto opened = LocalWriter::open(part, offset > 0);
    if (!opened) {
        if (auto refused = refused_name(opened.error(), folder, name)) return fail(std::move(*refused));
        return fail(std::move(opened.error()));
    }
    LocalWriter writer = std::move(*opened);
    struct PartShown {
        transfer::Tracker& tracker;
        ~PartShown() { tracker.progress.part.clear(); }
    } shown{tracker};
    if (text::is_utf8(part.native())) tracker.progress.part = part.native();
    // A part file named the old way cannot tell which phone file it came
    // from: it is never resumed from, and goes now that a new one exists.
    (void)::unlink((folder / unsourced_part_file_name(entry)).c_str());
    if (offset > 0) {
        tracker.progress.bytes_done += offset;
        tracker.report();
    }
    // Removes the part file, closed.
    auto drop_part = [&] {
        (void)writer.close();
        remove_quietly(part);
    };

    // A file read in pieces starts where its part file ends; one read whole
    // starts from nothing.
    uint64_t pos = offset;
    FileRead read{*this, entry, size, writer, control, tracker};
    const ReadEnd end = can_partial && size_known ? read.partial_loop(pos, options.chunk_size) : read.whole(pos, bound);
    if (!end.status) {
        // Every byte that arrived stays in the part file for the next attempt,
        // unless the part file cannot be resumed from or holds no file.
        (void)writer.flush();
        (void)writer.close();
        if (end.overran) {
            remove_quietly(part);
            // Bounded by the disk's room, the file is too large for the disk;
            // smaller files may still fit.
            if (bound_by_disk)
                return fail(Error::io("The disk hasn't room for " + curly_quoted(entry.name) +
                                      ": the phone sent more of it than the disk can hold."));
            return fail(Error::protocol(
                size_known ? "got more than " + std::to_string(size) + " bytes of " + curly_quoted(entry.name)
                           : "it sent more of " + curly_quoted(entry.name) + " than its storage can hold"));
        }
        if ((end.whole_read && !keep_part) || file_length(part) == uint64_t{0}) remove_quietly(part);
        if (end.no_data && pos == offset) return fail(moved_away(entry, end.status.error()));
        if (is_unknown_handle(end.status.error())) invalidate_all(); // see moved_away
        return fail(end.status.error());
    }
    if (auto flushed = writer.flush(); !flushed) {
        (void)writer.close();
        return fail(std::move(flushed.error()));
    }
    if (size_known && pos != size) {
        drop_part();
        if (before && !unchanged(pos, false).value_or(true)) return fail(changed_on_phone(entry));
        return fail(Error::protocol("got " + std::to_string(pos) + " of " + std::to_string(size) + " bytes of " +
                                    curly_quoted(entry.name)));
    }
    // Bytes read while the phone was writing the file are neither its old nor
    // its new content: they are never called a copy.
    if (auto same = unchanged(pos, size_known); !same) {
        (void)writer.close();
        return fail(std::move(same.error()));
    } else if (before && !*same) {
        drop_part();
        return fail(changed_on_phone(entry));
    }
    // The phone's copy is about to go: the local one must be on the disk first.
    // A size that only a 32-bit field told may be a larger file's low 32 bits,
    // so such a file stays on the phone.
    const bool delete_phone_copy = options.delete_after && size_known && wide_size && has_handle && before.has_value();
    if (delete_phone_copy) {
        if (auto synced = writer.sync(); !synced) {
            (void)writer.close();
            return fail(std::move(synced.error()));
        }
    }
    // 0 is a phone's "no date"; any other date is kept as closely as the
    // file system holds it, or not at all.
    if (options.keep_dates && entry.modified && *entry.modified != 0) (void)writer.set_modified(*entry.modified);
    QX_CHECK(writer.close());
    // A disk may answer "written" and keep nothing (a failing or fake stick):
    // what it holds now is what counts.
    if (auto kept = file_length(part); kept != pos) {
        remove_quietly(part);
        return fail(Error::destination("The disk didn't keep " + curly_quoted(name) + ": it holds " +
                                           std::to_string(kept.value_or(0)) + " of its " + std::to_string(pos) +
                                           " bytes. The file stays on the phone.",
                                       "not_kept"));
    }
    if (delete_phone_copy) {
        // Once more, as the original is about to go.
        if (auto same = unchanged(pos, size_known); !same) {
            return fail(std::move(same.error()));
        } else if (!*same) {
            remove_quietly(part);
            return fail(changed_on_phone(entry));
        }
    }
    const std::optional<FileId> ours = file_id(part);
    auto placed = place_finished(part, folder, name, final_path, replacing, chosen, fresh, written);
    if (!placed) return fail(std::move(placed.error()));
    spare_gone.placed = placed->has_value();
    if (!*placed) {
        remove_quietly(part);
        return skipped(entry, target);
    }
    final_path = **placed;
    if (auto kept = file_length(final_path); kept != pos) {
        remove_quietly(final_path);
        return fail(Error::destination("The disk didn't keep " + curly_quoted(final_path.filename().native()) +
                                           ": it holds " + std::to_string(kept.value_or(0)) + " of its " +
                                           std::to_string(pos) + " bytes. The file stays on the phone.",
                                       "not_kept"));
    }
    keep_phone_date(final_path, entry, options);

    bool removed = false;
    if (delete_phone_copy) {
        // Every copy learns of the file before its original goes, so that none
        // replaces it from now on; one that did so just before leaves another
        // file at the name, and the original stays.
        if (written) written->add(final_path, true);
        if (ours && file_id(final_path) == ours) {
            auto deleted = with([&](session::Session& s) { return s.call(op::DELETE_OBJECT, {entry.handle, 0}); });
            if (deleted) {
                invalidate(entry.storage_id, entry.parent);
                removed = true;
            }
        }
    } else if (options.delete_after) {
        logging::info(entry.path + " stays on the phone: " +
                      (!size_known || (before && !wide_size) ? "its length could not be checked"
                       : has_handle                          ? "it could not be checked"
                                                             : "it has no usable handle"));
    }
    if (written && !delete_phone_copy) written->add(final_path, false);
    return FileResult{entry.path,   text::utf8_or_replaced(final_path.native()),
                      pos,          offset > 0 ? Outcome::Resumed : fresh,
                      std::nullopt, removed};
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
        if (::mkdir(it->c_str(), 0777) != 0) {
            if (errno == EEXIST) continue; // made by someone else meanwhile
            return fail(Error::from_errno(errno));
        }
        made.push_back(*it);
    }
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
    if (auto ok = make_folders(destination, made); !ok) {
        remove_made_folders(made);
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
    for (const auto& [entry, relative] : plan) {
        QX_CHECK(control.wait_if_paused());
        tracker.start_file(entry.name);
        const uint64_t before = tracker.progress.bytes_done;

        const fs::path local_folder = folder_in(destination, relative);
        auto folder_made = make_folders(local_folder, made);
        Result<FileResult> result = !folder_made
                                        ? Result<FileResult>(fail(std::move(folder_made.error())))
                                        : download_file(entry, local_folder, options, control, tracker, &written);
        if (on_file) on_file(entry, result);

        if (result) {
            report.add(std::move(*result));
        } else {
            const Error& e = result.error();
            // A copy stopped by the user, or by a full disk, leaves no part
            // file behind: the user was told the file in progress is removed,
            // and a full disk needs the room. A lost phone keeps it, to resume.
            if (e.is(Error::Variant::Cancelled) || is_disk_full(e))
                remove_unclaimed_part(local_folder / part_file_name(entry));
            if (ends_download(e)) return fail(e);
            logging::warn(entry.path + ": " + e.message());
            report.add_failure(entry.path, e);
        }
        if (tracker.progress.bytes_done - before < known_size(entry))
            tracker.progress.bytes_done = before + known_size(entry);
        tracker.progress.files_done += 1;
        tracker.report();
    }
    return report;
}

Result<transfer::TransferReport> Device::download_entries(const std::vector<Entry>& entries,
                                                          const fs::path& destination_in,
                                                          const transfer::TransferOptions& options,
                                                          const transfer::Control& control,
                                                          const transfer::ProgressCallback& progress) const {
    const fs::path destination = plain_folder(destination_in);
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
        if (auto ok = make_folders(folder_in(destination, folder), made); !ok) {
            remove_made_folders(made);
            return fail(std::move(ok.error()));
        }
    }
    return download_plan(std::move(plan), destination, options, control, progress, nullptr, made);
}

} // namespace qx::device
