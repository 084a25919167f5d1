// Copying local files and folders into a phone folder: plan everything first,
// make the folders, then send each file under the same-name policy.
#include "device/upload.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "device/device.hpp"
#include "device/download.hpp"
#include "device/new_object.hpp"
#include "device/path.hpp"
#include "device/send_journal.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "text/number.hpp"
#include "text/utf.hpp"
#include "time/mtp_date.hpp"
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

constexpr uint64_t FAT32_LIMIT = uint64_t{1} << 32;
// Removable storages up to this capacity are taken to be FAT32 cards.
constexpr uint64_t FAT32_CARD_MAX = 34'400'000'000;

// The last component of a local path (trailing slashes, "." and ".." resolved).
std::string last_component(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    p = p.lexically_normal();
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s).filename().native();
}

// The phone form of a relative folder: each piece made phone-safe when asked.
std::string phone_form(const std::string& relative, bool safe_names) {
    if (!safe_names) return relative;
    std::string out;
    bool first = true;
    for (const std::string& piece : transfer::phone_safe_name_map(relative)) {
        if (!first) out += '/';
        out += piece;
        first = false;
    }
    return out;
}

// A phone that didn't answer in time ends the upload as it ends a copy from
// the phone: every further file would only wait for it in turn.
bool ends_upload(const Error& e) {
    return e.is(Error::Variant::Disconnected) || e.is(Error::Variant::Cancelled) || e.is(Error::Variant::Timeout) ||
           e.is(Error::Variant::StorageFull);
}

// An object already gone from the phone needs no removing.
bool is_gone_already(const Error& e) {
    return e.is(Error::Variant::NotFound) ||
           (e.is(Error::Variant::Device) && e.mtp_code() == rc::INVALID_OBJECT_HANDLE);
}

// Deletes an object an upload made. After a reset that opened a new session
// its handle is checked first (one GetObjectInfo): deleted only where the
// phone tells the same storage, folder and name, a file no larger than was
// announced; anything else is left on the phone (AlreadyExists).
Status remove_if_same(session::Session& s, const HalfMade& made) {
    QX_CHECK(s.bring_in_step());
    if (s.session_number() != made.session) {
        // The handle is asked about deliberately, across the reset.
        const bool renumbered = s.renumbered();
        s.set_renumbered(false);
        auto info = s.call_in(op::GET_OBJECT_INFO, {made.handle});
        std::optional<ptp::datasets::ObjectInfo> now;
        if (info) {
            auto parsed = ptp::datasets::ObjectInfo::parse(info->first);
            if (parsed) now = std::move(*parsed);
        }
        const bool same = now && now->storage_id == made.storage && now->parent == made.parent &&
                          now->filename == made.name && now->format != ptp::codes::format::ASSOCIATION &&
                          (now->size == UNKNOWN_SIZE ? made.size >= UNKNOWN_SIZE : now->size <= made.size);
        if (!same || s.out_of_step()) {
            s.set_renumbered(renumbered);
            if (!info) return fail(std::move(info.error()));
            logging::warn("the object " + std::to_string(made.handle) + " an upload left as “" + made.name +
                          "” can't be told for it after the phone was reset: it is left on the phone");
            return fail(Error::already_exists(made.name));
        }
        auto r = s.call(op::DELETE_OBJECT, {made.handle, 0});
        s.set_renumbered(renumbered);
        if (!r) return fail(std::move(r.error()));
        return {};
    }
    auto r = s.call(op::DELETE_OBJECT, {made.handle, 0});
    if (!r) return fail(std::move(r.error()));
    return {};
}

// The local file's modification time as a zone-less MTP date in local time;
// empty when it cannot be read or lies before 1970.
std::string modified_date(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return "";
    return time::format_local(static_cast<int64_t>(st.st_mtim.tv_sec));
}

} // namespace

// ---- plan ---------------------------------------------------------------------

namespace {

// The names in a local folder, sorted byte by byte.
Result<std::vector<std::string>> sorted_names(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return fail(Error::from_errno(errno));
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::stable_sort(names.begin(), names.end());
    return names;
}

} // namespace

Status plan_local_dir(const fs::path& folder, const std::string& relative, std::vector<UploadFile>& files,
                      std::vector<std::string>& folders) {
    // Depth first without recursion, so that no nesting of folders can use up
    // the thread's stack: one frame per open folder, each with its next name.
    struct Frame {
        fs::path folder;
        std::string relative;
        std::vector<std::string> names;
        size_t next = 0;
    };
    folders.push_back(relative);
    // The names are read before a frame is built: an early return from inside
    // the braces of a frame would skip destroying what they had made already.
    std::vector<std::string> first = QX_TRY(sorted_names(folder));
    std::vector<Frame> stack;
    stack.push_back({folder, relative, std::move(first), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string name = top.names[top.next++];
        fs::path path = top.folder / name;
        if (transfer::is_mac_junk(path.native())) continue;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            files.push_back({path, top.relative, static_cast<uint64_t>(st.st_size)});
        } else if (S_ISDIR(st.st_mode)) {
            std::string inner = top.relative + "/" + text::utf8_or_replaced(name);
            folders.push_back(inner);
            std::vector<std::string> names = QX_TRY(sorted_names(path));
            stack.push_back({std::move(path), std::move(inner), std::move(names), 0});
        }
    }
    return {};
}

// ---- storage rules ------------------------------------------------------------

std::optional<Error> storage_refusal(const ptp::datasets::StorageInfo& info, uint64_t size, uint64_t freed) {
    if (info.access_capability != 0)
        return Error::device(rc::STORE_READ_ONLY, op::SEND_OBJECT_INFO, "That storage is read-only");
    if (info.free_space != 0) {
        const uint64_t room = info.free_space > UINT64_MAX - freed ? UINT64_MAX : info.free_space + freed;
        if (room < size) return Error::storage_full();
    }
    const bool removable = info.storage_type == 2 || info.storage_type == 4;
    if (removable && info.max_capacity >= 1 && info.max_capacity <= FAT32_CARD_MAX && size >= FAT32_LIMIT)
        return Error::invalid_argument(
            "Files over 4 GB can't be copied to this SD card. Its FAT32 format doesn't allow them.");
    return std::nullopt;
}

// ---- file source --------------------------------------------------------------

namespace {

FileSource::Identity identity_of(const struct stat& st) {
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            ns(st.st_mtim), ns(st.st_ctim)};
}

} // namespace

Result<FileSource> FileSource::open(const fs::path& path, uint64_t len, const transfer::Control& control,
                                    transfer::Tracker& tracker) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(Error::from_errno(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(Error::from_errno(e));
    }
    return FileSource(fd, len, control, tracker, identity_of(st));
}

std::optional<FileSource::Identity> FileSource::identity(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_), len_(other.len_), control_(other.control_), tracker_(other.tracker_),
      buffer_(std::move(other.buffer_)), start_(other.start_), opened_(other.opened_) {
    other.fd_ = -1;
}

Result<bool> FileSource::changed(const fs::path& path) const {
    struct stat now;
    if (::fstat(fd_, &now) != 0) return fail(Error::from_errno(errno));
    if (identity_of(now) != opened_) return true;
    // Another file now at the path (written aside and renamed over it): what
    // was sent is no longer the file there.
    struct stat at_path;
    if (::stat(path.c_str(), &at_path) != 0) return true;
    return static_cast<uint64_t>(at_path.st_dev) != opened_.device ||
           static_cast<uint64_t>(at_path.st_ino) != opened_.inode;
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileSource::read_file(uint8_t* into, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return fail(Error::from_errno(errno));
    }
}

Result<size_t> FileSource::read(std::span<uint8_t> out) {
    QX_CHECK(control_.check_cancelled());
    size_t count;
    if (start_ < buffer_.size()) {
        count = std::min(out.size(), buffer_.size() - start_);
        std::memcpy(out.data(), buffer_.data() + start_, count);
        start_ += count;
    } else if (out.size() >= BUFFER_SIZE) {
        // A request as large as the buffer goes straight to the file.
        count = QX_TRY(read_file(out.data(), out.size()));
    } else {
        buffer_.resize(BUFFER_SIZE);
        const size_t got = QX_TRY(read_file(buffer_.data(), BUFFER_SIZE));
        buffer_.resize(got);
        count = std::min(out.size(), got);
        if (count > 0) std::memcpy(out.data(), buffer_.data(), count);
        start_ = count;
    }
    tracker_.progress.bytes_done += count;
    tracker_.report();
    return count;
}

Result<bool> FileSource::has_more() {
    if (start_ < buffer_.size()) return true;
    uint8_t probe;
    return QX_TRY(read_file(&probe, 1)) > 0;
}

// ---- sending ------------------------------------------------------------------

Result<uint32_t> Device::upload_file(uint32_t storage_id, uint32_t parent, const ptp::datasets::ObjectInfo& info,
                                     session::DataSource& source, uint64_t parent_session) const {
    const std::vector<uint8_t> dataset = info.encode();
    if (parent == ROOT_HANDLE) parent_session = 0;
    return with_in(parent_session, [&](session::Session& s) -> Result<uint32_t> {
        auto announced = s.call_out(op::SEND_OBJECT_INFO, {storage_id, parent}, dataset);
        if (!announced) return fail(std::move(announced.error()));
        // 0 when the phone named no usable handle: 0 and 0xFFFFFFFF would stand
        // for every object of the storage, never for the new one.
        const uint32_t named = announced->params.size() >= 3 ? announced->params[2] : 0;
        const uint32_t handle = is_object_handle(named) ? named : 0;
        const HalfMade made{handle, s.session_number(), storage_id, parent, info.filename, source.len()};
        auto sent = s.call_from(op::SEND_OBJECT, {}, source);
        if (!sent) {
            // Remove the half-made object, unless the phone is gone; a phone
            // that can't answer now has it removed once it answers again.
            if (handle != 0 && !sent.error().is(Error::Variant::Disconnected)) {
                auto removed = remove_if_same(s, made);
                if (!removed && !is_gone_already(removed.error()) &&
                    !removed.error().is(Error::Variant::AlreadyExists)) {
                    logging::info("the half-made object " + std::to_string(handle) +
                                  " goes once the phone answers again");
                    shared_->half_made.push_back(made);
                }
            }
            return fail(std::move(sent.error()));
        }
        return handle;
    });
}

uint64_t Device::session_number() const { return shared_->session_now.load(); }

void Device::remove_made(HalfMade made) const {
    auto removed = with([&](session::Session& s) -> Status {
        auto r = remove_if_same(s, made);
        if (!r && !is_gone_already(r.error()) && !r.error().is(Error::Variant::Disconnected) &&
            !r.error().is(Error::Variant::AlreadyExists)) {
            logging::info("the object " + std::to_string(made.handle) + " goes once the phone answers again");
            shared_->half_made.push_back(made);
        }
        if (!r) return fail(std::move(r.error()));
        return {};
    });
    if (removed) apply_change({ListingChange::Kind::Remove, made.handle, std::nullopt});
}

std::vector<uint32_t> remove_half_made(Shared& shared, session::Session& session) {
    std::vector<uint32_t> removed;
    std::erase_if(shared.half_made, [&](const HalfMade& made) {
        auto r = remove_if_same(session, made);
        if (r) {
            logging::info("removed the half-made object " + std::to_string(made.handle));
            removed.push_back(made.handle);
            return true;
        }
        // A phone that answers but refuses keeps the object: asking again
        // after every request would change nothing. So does an object that
        // can't be told for the one made.
        const Error& e = r.error();
        return is_gone_already(e) || e.is(Error::Variant::Device) || e.is(Error::Variant::Unsupported) ||
               e.is(Error::Variant::AlreadyExists);
    });
    return removed;
}

namespace {

// A file a job of a copy sent whole: the computer file as it was sent, and
// the object it made as the phone told it after the send, with the handle it
// had in that opening and session of the phone.
struct Sent {
    FileSource::Identity file;
    std::string name; // the object's name on the phone
    uint64_t size = 0;
    int64_t modified = 0; // the object's date, as the phone told it
    FileResult result;
    uint32_t handle = 0;
    uint64_t opening = 0;
    uint64_t session = 0;
};

// A file a job is sending, from just before the phone hears of it until the
// send has ended one way or the other: the phone it goes to, the computer
// file, and the name the object is made under (a name of its own when it is
// sent aside to replace the file of its final name).
struct Sending {
    std::string phone;
    FileSource::Identity file;
    std::string name;
    std::string final_name;
    uint64_t size = 0;
    bool aside = false;
    FileResult result;
};

// The computer file's path, the storage and the phone folder it went to.
using SentKey = std::tuple<std::string, uint32_t, std::string>;

// What the uploads of this run sent, per copy: a job of the same copy sent
// again (after the phone came back, with its objects numbered afresh) learns
// from it which files are on the phone already.
struct SentLedger {
    std::mutex lock;
    std::map<std::string, std::map<SentKey, Sent>, std::less<>> copies;
    // The file each job was sending when it stopped (by copy; "" for a job
    // of no copy), until the send is known to have ended: a phone that goes
    // away or stops answering in the middle of a send may keep part of the
    // file under its name, or all of it without having answered.
    std::map<std::string, std::map<SentKey, Sending>, std::less<>> sending;
};

SentLedger& sent_ledger() {
    static SentLedger the_ledger;
    return the_ledger;
}

// The journal's note of a send.
JournalNote journal_note(const std::string& copy, const SentKey& key, const Sending& sending) {
    const auto& [source, storage, folder] = key;
    return JournalNote{sending.phone,
                       copy,
                       source,
                       storage,
                       folder,
                       sending.file,
                       sending.name,
                       sending.final_name,
                       sending.size,
                       sending.aside,
                       sending.result.source,
                       sending.result.outcome,
                       sending.result.original_name};
}

// The phone gone, silent, or the job stopped: whatever the job does next
// waits for that.
bool ends_job(const Error& e) {
    return e.is(Error::Variant::Disconnected) || e.is(Error::Variant::Timeout) || e.is(Error::Variant::Cancelled);
}

// The phone as the notes of its sends know it: where it is plugged in, and
// its make, model and serial, so that another phone in its place is not
// taken for it.
std::string phone_of(const Device& device) {
    const Shared& s = *device.shared();
    return s.id + '\n' + s.info.manufacturer + '\n' + s.info.model + '\n' + s.info.serial;
}

// Whether the phone object holds the bytes of the computer file, read back;
// false where that can't be told.
Result<bool> holds_bytes_of(const Device& device, const transfer::Control& control, const Entry& e,
                            const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const std::optional<bool> same = QX_TRY(device.holds_bytes(e, fd, control));
    return same.value_or(false);
}

// Removes a phone file by the handle its folder's listing gave it, in that
// listing's session only.
Status remove_listed(const Device& device, const Entry& e) {
    auto deleted = device.with_in(e.session, [&](session::Session& s) {
        return s.call(op::DELETE_OBJECT, {e.handle, 0});
    });
    if (!deleted) return fail(std::move(deleted.error()));
    device.apply_change({ListingChange::Kind::Remove, e.handle, std::nullopt});
    return {};
}

// Gives a phone file another name, by the handle its folder's listing gave
// it, in that listing's session only.
Status rename_listed(const Device& device, const Entry& e, const std::string& name) {
    ptp::data::Writer writer;
    writer.string(name);
    const std::vector<uint8_t> value = writer.take();
    auto named = device.with_in(e.session, [&](session::Session& s) {
        return s.call_out(op::SET_OBJECT_PROP_VALUE, {e.handle, ptp::codes::prop::OBJECT_FILE_NAME}, value);
    });
    device.invalidate(e.storage_id, e.parent);
    if (!named) return fail(std::move(named.error()));
    return {};
}

// The files whose earlier sends into this phone were left unfinished and
// whose object could not be settled: they are not sent beside it.
using Unsettled = std::set<SentKey>;

// Settles what earlier sends into this phone left unfinished when the phone
// went away or stopped answering in the middle of them, or the process that
// sent them ended (those of the journal, see note_sending), before a job sends
// anything, so that a name holds the whole file or nothing. The name the send
// used was free when it was chosen: an object under it smaller than the file
// is what the send left, and is removed. One of the file's size is the send's
// only where it holds the very bytes of the file, read back: then it stays
// (a job of its copy counts it as sent), or, sent aside to replace another
// file, takes its final name where that is free now (the file it replaced is
// gone) and is removed where it is not. Any other object under the name is
// someone else's and stays. A phone gone or silent ends it with its error;
// an object that can't be settled is answered.
Result<Unsettled> settle_unfinished(const Device& device, const transfer::Control& control,
                                    const std::string& journal) {
    struct Note {
        std::string copy;
        SentKey key;
        Sending sending;
    };
    std::vector<Note> notes;
    const std::string phone = phone_of(device);
    // The notes an earlier process left in the journal (one that ended in the
    // middle of a send) join those of this one.
    const std::vector<JournalNote> journaled =
        journal.empty() ? std::vector<JournalNote>{} : journal_notes(journal, phone);
    {
        SentLedger& l = sent_ledger();
        std::lock_guard guard(l.lock);
        for (const JournalNote& n : journaled) {
            const FileResult result{
                n.source, join(n.folder, n.final_name), n.size, n.outcome, n.original_name, false, std::nullopt};
            l.sending[n.copy].try_emplace(SentKey{n.path, n.storage, n.folder},
                                          Sending{n.phone, n.file, n.name, n.final_name, n.size, n.aside, result});
        }
        for (const auto& [copy, of] : l.sending)
            for (const auto& [key, sending] : of)
                if (sending.phone == phone) notes.push_back({copy, key, sending});
    }
    const auto forget = [&](const Note& n) {
        {
            SentLedger& l = sent_ledger();
            std::lock_guard guard(l.lock);
            if (auto of = l.sending.find(n.copy); of != l.sending.end()) of->second.erase(n.key);
        }
        if (!journal.empty()) journal_clear(journal, journal_note(n.copy, n.key, n.sending));
    };
    Unsettled unsettled;
    for (const Note& n : notes) {
        const auto& [source, storage, folder_path] = n.key;
        const Sending& sending = n.sending;
        // Answers whether the job can go on after `e`.
        const auto unsettled_by = [&](Error e) -> Status {
            if (ends_job(e)) return fail(std::move(e));
            logging::warn("what an earlier send left of " + curly_quoted(sending.name) + " in " +
                          curly_quoted(folder_path) + " can't be settled: " + e.message());
            unsettled.insert(n.key);
            return {};
        };
        // A note is of a computer file that is still there: no job sends one
        // that is gone again.
        const fs::path source_path(source);
        const std::optional<FileSource::Identity> now = FileSource::identity(source_path);
        if (!now) {
            forget(n);
            continue;
        }
        auto folder = device.stat(storage, folder_path);
        if (!folder) {
            if (folder.error().is(Error::Variant::NotFound)) {
                forget(n);
                continue;
            }
            QX_CHECK(unsettled_by(std::move(folder.error())));
            continue;
        }
        auto listing = device.children(storage, folder->handle, folder->path, folder->session);
        if (!listing) {
            QX_CHECK(unsettled_by(std::move(listing.error())));
            continue;
        }
        const auto made = std::find_if(listing->begin(), listing->end(),
                                       [&](const Entry& e) { return !e.is_folder && e.name == sending.name; });
        if (made == listing->end() || made->size > sending.size || !is_object_handle(made->handle)) {
            forget(n); // nothing of it there, or another file under its name
            continue;
        }
        const Entry object = *made;
        const bool whole = object.size == sending.size && *now == sending.file &&
                           QX_TRY(holds_bytes_of(device, control, object, source_path));
        if (object.size == sending.size && !whole) {
            forget(n); // another file of the same size, or one that can't be told
            continue;
        }
        const bool final_taken = sending.aside && std::any_of(listing->begin(), listing->end(), [&](const Entry& e) {
                                     return equal_ignoring_ascii_case(e.name, sending.final_name);
                                 });
        Status settled;
        std::string as_sent = sending.name;
        if (whole && sending.aside && !final_taken) {
            logging::info(curly_quoted(sending.name) +
                          " was sent whole before the phone went away: it takes its name " +
                          curly_quoted(sending.final_name));
            settled = rename_listed(device, object, sending.final_name);
            as_sent = sending.final_name;
        } else if (!whole || sending.aside) {
            logging::info("the unfinished " + curly_quoted(sending.name) + " an earlier send left in " +
                          curly_quoted(folder_path) + " is removed");
            settled = remove_listed(device, object);
            as_sent.clear();
        } else {
            logging::info(curly_quoted(sending.name) + " was taken whole by the phone before it went away");
        }
        if (!settled) {
            QX_CHECK(unsettled_by(std::move(settled.error())));
            continue;
        }
        forget(n);
        // A whole file counts as sent for the jobs of its copy.
        if (as_sent.empty() || n.copy.empty() || !object.modified) continue;
        FileResult result = sending.result;
        result.destination = join(folder->path, as_sent);
        SentLedger& l = sent_ledger();
        std::lock_guard guard(l.lock);
        l.copies[n.copy].insert_or_assign(n.key,
                                          Sent{sending.file, as_sent, object.size, *object.modified, std::move(result),
                                               object.handle, device.shared()->opening, object.session});
    }
    return unsettled;
}

// The size and date of a sent object as the phone tells them.
struct Stored {
    uint64_t size = 0;
    std::optional<int64_t> modified;
};

// A phone folder and its listing, as one session of the phone numbers them.
struct Folder {
    Entry entry;
    std::vector<Entry> listing;
};

struct Uploader {
    const Device& device;
    uint32_t storage_id;
    // The job's folder; found again by its path after a reset (see folder).
    Entry dest;
    const transfer::TransferOptions& options;
    const transfer::Control& control;
    transfer::Tracker& tracker;
    // Files whose earlier unfinished send left an object that couldn't be
    // settled (see settle_unfinished).
    const Unsettled& unsettled;
    // The note of the file being sent, once it is made (see note_sending).
    std::optional<SentKey> sending_key;

    // The folder a file goes into, with its listing, by handles of the
    // phone's present session. A job goes on after a reset that opened a new
    // session (a file that failed on the way) and the phone may number its
    // objects anew then: a folder's old handle may name another folder, so
    // the folder is found by its path again. A reset met on the way is
    // followed once more.
    Result<Folder> folder(const UploadFile& file) {
        auto once = [&]() -> Result<Folder> {
            Entry parent;
            if (!file.relative.empty()) {
                parent =
                    QX_TRY(device.stat(storage_id, join(dest.path, phone_form(file.relative, options.safe_names))));
            } else {
                if (is_object_handle(dest.handle) && dest.session != device.session_number())
                    dest = QX_TRY(device.stat(storage_id, dest.path));
                parent = dest;
            }
            std::vector<Entry> listing =
                QX_TRY(device.children(storage_id, parent.handle, parent.path, parent.session));
            return Folder{std::move(parent), std::move(listing)};
        };
        return session::again_after_reset(once);
    }

    Result<FileResult> one(const UploadFile& file, const std::string& source_text, const std::string& name) {
        sending_key.reset();
        auto result = send_one(file, source_text, name);
        // A send the phone answered has ended: what it made is whole on the
        // phone, or removed. One cut off by a phone gone or silent stays
        // noted, to be settled once the phone answers again.
        if (sending_key && (result || !(result.error().is(Error::Variant::Disconnected) ||
                                        result.error().is(Error::Variant::Timeout))))
            forget_sending(*sending_key);
        return result;
    }

    Result<FileResult> send_one(const UploadFile& file, const std::string& source_text, const std::string& name) {
        const Folder here = QX_TRY(folder(file));
        const Entry& parent = here.entry;
        const std::string phone_name = options.safe_names ? transfer::phone_safe_name(name) : name;
        std::optional<std::string> original_name;
        if (phone_name != name) original_name = name;

        const std::vector<Entry>& listing = here.listing;
        const Entry* existing = nullptr;
        for (const Entry& e : listing) {
            if (equal_ignoring_ascii_case(e.name, phone_name)) {
                existing = &e;
                break;
            }
        }

        // A file an earlier job of this copy sent is on the phone already: it
        // is counted as it was, whatever the same-name rule.
        if (auto earlier = QX_TRY(sent_before(file, parent, listing))) return std::move(*earlier);
        if (unsettled.contains(SentKey{file.path.native(), storage_id, parent.path}))
            return fail(Error::io("What an earlier try left of " + curly_quoted(phone_name) +
                                  " on the phone couldn't be removed, so the file wasn't sent beside it."));

        std::string final_name = phone_name;
        Outcome outcome = Outcome::Copied;
        std::optional<Entry> to_replace;
        if (existing) {
            switch (options.collision_for(source_text)) {
            case Collision::Skip:
                return FileResult{source_text, existing->path, 0, Outcome::Skipped, original_name, false, std::nullopt};
            case Collision::Replace:
                if (existing->is_folder)
                    return fail(Error::already_exists("A folder named " + curly_quoted(phone_name)));
                if (!is_object_handle(existing->handle))
                    return fail(
                        Error::protocol("the phone gave " + curly_quoted(existing->name) + " no usable handle"));
                to_replace = *existing;
                outcome = Outcome::Replaced;
                break;
            case Collision::KeepBoth:
                final_name = keep_both_name(phone_name, [&](const std::string& candidate) {
                    return std::any_of(listing.begin(), listing.end(),
                                       [&](const Entry& e) { return equal_ignoring_ascii_case(e.name, candidate); });
                });
                outcome = Outcome::Renamed;
                break;
            }
        }

        // Everything that can refuse the file runs before anything on the phone
        // changes.
        // Whether the new file fits beside the old one (0 free space: unknown).
        bool fits_beside = true;
        if (auto info = device.storage_info(storage_id)) {
            const uint64_t freed = to_replace ? to_replace->size : 0;
            if (auto refusal = storage_refusal(*info, file.size, freed)) return fail(std::move(*refusal));
            fits_beside = info->free_space == 0 || info->free_space >= file.size;
        }
        // A replaced file stays until the new one is whole on the phone: the new
        // one is sent under a name of its own and given the file's name after.
        // A phone that can't rename, or that has room for the new file only in
        // place of the old one, has the old one removed first.
        const bool aside = to_replace && device.supports(op::SET_OBJECT_PROP_VALUE) && fits_beside;
        const std::string sent_name =
            aside ? keep_both_name(final_name + ".part",
                                   [&](const std::string& candidate) {
                                       return std::any_of(listing.begin(), listing.end(), [&](const Entry& e) {
                                           return equal_ignoring_ascii_case(e.name, candidate);
                                       });
                                   })
                  : final_name;
        ptp::datasets::ObjectInfo object;
        object.storage_id = storage_id;
        object.format = ptp::codes::format::for_name(final_name);
        object.size = static_cast<uint32_t>(std::min(file.size, UNKNOWN_SIZE));
        object.parent = parent.handle;
        object.filename = sent_name;
        object.capture_date = modified_date(file.path);
        object.modification_date = object.capture_date;
        FileSource source = QX_TRY(FileSource::open(file.path, file.size, control, tracker));

        bool removed_first = false;
        if (to_replace && !aside) {
            logging::info("the old " + curly_quoted(final_name) + " is removed before the new one is sent (" +
                          (fits_beside ? "the phone can't rename files" : "no room for both") + ")");
            QX_CHECK(remove_old(*to_replace));
            removed_first = true;
        }
        // What a failure says when the old file is already gone.
        auto failed = [&](Error e) -> Error {
            if (!removed_first || ends_upload(e)) return e;
            return Error::io(e.message() + " The phone's earlier " + curly_quoted(final_name) +
                             " was removed first, as " +
                             (fits_beside ? "this phone can't rename files." : "the phone has no room for both."));
        };

        const uint64_t session = device.session_number();
        // A send cut off by a phone gone or silent is settled once it answers
        // again (see settle_unfinished).
        note_sending(file, parent,
                     Sending{phone_of(device), source.opened(), sent_name, final_name, file.size, aside,
                             FileResult{source_text, join(parent.path, final_name), file.size, outcome, original_name,
                                        false, std::nullopt}});
        auto sent = device.upload_file(storage_id, parent.handle, object, source, parent.session);
        if (!sent) {
            device.invalidate(storage_id, parent.handle);
            return fail(failed(std::move(sent.error())));
        }
        uint32_t handle = *sent;
        std::string phone_path = join(parent.path, sent_name);
        if (handle == 0) {
            // The phone named no handle for the new file: find it by its name.
            device.invalidate(storage_id, parent.handle);
            auto made = find_new_object(device, parent, sent_name, false);
            if (!made) return fail(failed(std::move(made.error())));
            handle = made->handle;
            phone_path = made->path;
        }
        auto discard = [&](Error e) -> Error {
            if (is_object_handle(handle))
                device.remove_made({handle, session, storage_id, parent.handle, sent_name, file.size});
            device.invalidate(storage_id, parent.handle);
            return failed(std::move(e));
        };

        // The phone got the planned length; a file that grew meanwhile was cut,
        // and one rewritten or replaced meanwhile is neither version.
        auto more = source.has_more();
        if (!more) return fail(discard(std::move(more.error())));
        auto changed = *more ? Result<bool>(true) : source.changed(file.path);
        if (!changed) return fail(discard(std::move(changed.error())));
        if (*changed) return fail(discard(Error::io("The file changed while it was sent")));
        std::optional<int64_t> stored_date;
        if (is_object_handle(handle)) {
            // A phone may answer "sent" and keep only part of the file (one
            // that is full but states no free space): its own size of the
            // new object tells.
            auto stored = stored_state(handle, file.size);
            if (!stored) return fail(discard(std::move(stored.error())));
            if (stored->size < file.size) {
                return fail(
                    discard(Error::io("The phone couldn't store " + curly_quoted(final_name) + ": it kept " +
                                      text::grouped(stored->size) + " of its " + text::grouped(file.size) +
                                      " bytes, so the file was removed from the phone. The phone may be full.")));
            }
            stored_date = stored->modified;
        }
        if (aside) {
            // The new file is whole: now the old one goes and the new one takes
            // its name.
            if (auto old = remove_old(*to_replace); !old) return fail(discard(std::move(old.error())));
            if (!is_object_handle(handle))
                return fail(Error::protocol("the phone gave " + curly_quoted(sent_name) + " no usable handle"));
            ptp::data::Writer writer;
            writer.string(final_name);
            const std::vector<uint8_t> value = writer.take();
            auto named = device.with_in(session, [&](session::Session& s) {
                return s.call_out(op::SET_OBJECT_PROP_VALUE, {handle, ptp::codes::prop::OBJECT_FILE_NAME}, value);
            });
            if (!named) {
                device.invalidate(storage_id, parent.handle);
                return fail(Error::io("The new " + curly_quoted(final_name) + " is on the phone as " +
                                      curly_quoted(sent_name) + ": the phone couldn't give it its name (" +
                                      named.error().message() + ")."));
            }
            phone_path = join(parent.path, final_name);
        }
        if (is_object_handle(handle)) {
            object.filename = final_name;
            Entry made = entry_from_info(handle, object);
            made.storage_id = storage_id;
            made.parent = parent.handle;
            made.size = file.size;
            made.session = session;
            // A handle from before a reset is no entry of the listings read since.
            if (device.session_number() == session)
                device.apply_change({ListingChange::Kind::Place, handle, std::move(made)});
            else
                device.invalidate(storage_id, parent.handle);
        }
        FileResult result{source_text, phone_path, file.size, outcome, original_name, false, std::nullopt};
        // An object the phone tells no date of can't be told from another
        // file of its name and size later: it is not noted.
        if (stored_date)
            note_sent(file, parent,
                      Sent{source.opened(), final_name, file.size, *stored_date, result, handle,
                           device.shared()->opening, session});
        return result;
    }

    // What a job of this copy sent of the file into this folder before: the
    // computer file unchanged since (same file, size and times), and the
    // object it made still in the folder under its name, with its size and
    // the date the phone told after the send. That object is known by its
    // handle only in the session and opening of the phone it was made in: a
    // phone opened again may number its objects afresh, and another file of
    // the same name, size and date may have come in its place, so then only
    // the very bytes of the computer file, read back from the phone, count
    // it as sent. None otherwise, and the same-name rule decides, as for any
    // file.
    Result<std::optional<FileResult>> sent_before(const UploadFile& file, const Entry& parent,
                                                  const std::vector<Entry>& listing) const {
        if (options.copy.empty()) return std::optional<FileResult>{};
        std::optional<Sent> sent;
        {
            SentLedger& l = sent_ledger();
            std::lock_guard guard(l.lock);
            auto of = l.copies.find(options.copy);
            if (of == l.copies.end()) return std::optional<FileResult>{};
            auto it = of->second.find(SentKey{file.path.native(), storage_id, parent.path});
            if (it == of->second.end()) return std::optional<FileResult>{};
            sent = it->second;
        }
        if (FileSource::identity(file.path) != sent->file) return std::optional<FileResult>{};
        for (const Entry& e : listing) {
            if (e.is_folder || e.name != sent->name || e.size != sent->size || e.modified != sent->modified) continue;
            const bool same_object = e.handle == sent->handle && e.session != 0 && e.session == sent->session &&
                                     sent->opening == device.shared()->opening;
            if (!same_object && !QX_TRY(holds_bytes_of(device, control, e, file.path))) continue;
            logging::info(curly_quoted(sent->name) + " was sent by an earlier job of this copy");
            FileResult result = sent->result;
            result.destination = e.path;
            return std::optional<FileResult>{std::move(result)};
        }
        return std::optional<FileResult>{};
    }

    void note_sent(const UploadFile& file, const Entry& parent, Sent sent) const {
        if (options.copy.empty()) return;
        SentLedger& l = sent_ledger();
        std::lock_guard guard(l.lock);
        SentKey key{file.path.native(), storage_id, parent.path};
        if (auto of = l.sending.find(options.copy); of != l.sending.end()) of->second.erase(key);
        l.copies[options.copy].insert_or_assign(std::move(key), std::move(sent));
    }

    // Notes the send in memory, and in the journal where there is one: on
    // the disk before the phone hears of the file.
    void note_sending(const UploadFile& file, const Entry& parent, Sending sending) {
        SentKey key{file.path.native(), storage_id, parent.path};
        if (!options.journal.empty()) journal_add(options.journal, journal_note(options.copy, key, sending));
        {
            SentLedger& l = sent_ledger();
            std::lock_guard guard(l.lock);
            l.sending[options.copy].insert_or_assign(key, std::move(sending));
        }
        sending_key = std::move(key);
    }

    void forget_sending(const SentKey& key) const {
        if (!options.journal.empty()) {
            Sending sending;
            sending.phone = phone_of(device);
            journal_clear(options.journal, journal_note(options.copy, key, sending));
        }
        SentLedger& l = sent_ledger();
        std::lock_guard guard(l.lock);
        if (auto of = l.sending.find(options.copy); of != l.sending.end()) of->second.erase(key);
    }

    // Removes the phone's file being replaced, by the handle its folder's
    // listing gave it, in that listing's session only.
    Status remove_old(const Entry& old) const {
        auto deleted = device.with_in(old.session, [&](session::Session& s) {
            return s.call(op::DELETE_OBJECT, {old.handle, 0});
        });
        if (!deleted) return fail(std::move(deleted.error()));
        device.apply_change({ListingChange::Kind::Remove, old.handle, std::nullopt});
        return {};
    }

    // The size and date of a sent object as the phone now tells them: one
    // property list of it where the phone has those (the 64-bit size), else
    // its object info, whose 32-bit size field tells nothing of a file of
    // 4 GiB or more, and the 64-bit property beside it where the phone has
    // that. A phone that can't say is taken at its word that the file was
    // sent (`sent`), without a date.
    Result<Stored> stored_state(uint32_t handle, uint64_t sent) const {
        const bool wide = device.supports(op::GET_OBJECT_PROP_VALUE);
        if (!wide && sent >= UNKNOWN_SIZE) return Stored{sent, std::nullopt};
        Device::SizeSource source;
        Result<Entry> entry = wide ? device.object_state(handle, source) : device.object(handle, source);
        if (entry) {
            const bool exact = source.wide || (sent < UNKNOWN_SIZE && entry->size < UNKNOWN_SIZE);
            return Stored{exact ? entry->size : sent, entry->modified};
        }
        const Error& e = entry.error();
        if (e.is(Error::Variant::Disconnected) || e.is(Error::Variant::Cancelled) || e.is(Error::Variant::Timeout))
            return fail(e);
        logging::info("the phone didn't tell the size of the file it was sent: " + e.message());
        return Stored{sent, std::nullopt};
    }
};

} // namespace

void forget_unended_sends() {
    SentLedger& l = sent_ledger();
    std::lock_guard guard(l.lock);
    l.sending.clear();
}

Status Device::settle_sends(const std::string& journal) const {
    const transfer::Control control;
    auto settled = settle_unfinished(*this, control, journal);
    if (!settled) return fail(std::move(settled.error()));
    return {};
}

Result<transfer::TransferReport> Device::upload_many(const std::vector<std::string>& sources, uint32_t storage_id,
                                                     std::string_view destination,
                                                     const transfer::TransferOptions& options,
                                                     const transfer::Control& control,
                                                     const transfer::ProgressCallback& progress) const {
    std::vector<UploadFile> files;
    std::vector<std::string> folders;
    for (const std::string& source : sources) {
        struct stat st;
        if (::lstat(source.c_str(), &st) != 0) return fail(Error::io(source + ": " + error::os_error_words(errno)));
        if (S_ISREG(st.st_mode)) {
            files.push_back({fs::path(source), "", static_cast<uint64_t>(st.st_size)});
        } else if (S_ISDIR(st.st_mode)) {
            std::string name = last_component(source);
            if (name.empty() || !text::is_utf8(name)) name = "Folder";
            QX_CHECK(plan_local_dir(source, name, files, folders));
        }
    }

    // What earlier sends into this phone left unfinished, cut off by the
    // phone going away or falling silent or by the end of the process that
    // sent them, is settled before anything else.
    const Unsettled unsettled = QX_TRY(settle_unfinished(*this, control, options.journal));

    const uint64_t session = session_number();
    Entry dest = QX_TRY(mkdir(storage_id, destination));
    if (dest.session == 0) dest.session = session;

    transfer::Progress start;
    for (const UploadFile& f : files) start.bytes_total += f.size;
    start.files_total = files.size();
    transfer::Tracker tracker(progress, std::move(start));
    tracker.report();

    for (const std::string& relative : folders) {
        QX_CHECK(control.check_cancelled());
        QX_TRY(mkdir(storage_id, join(dest.path, phone_form(relative, options.safe_names))));
    }

    transfer::TransferReport report;
    Uploader uploader{*this, storage_id, std::move(dest), options, control, tracker, unsettled, std::nullopt};
    for (const UploadFile& file : files) {
        QX_CHECK(control.wait_if_paused());
        std::string name = file.path.filename().native();
        if (!text::is_utf8(name)) name = "file";
        tracker.start_file(name);
        const uint64_t before = tracker.progress.bytes_done;
        const std::string source_text = text::utf8_or_replaced(file.path.native());

        auto result = uploader.one(file, source_text, name);
        const bool done = result.has_value();
        if (result) {
            report.add(std::move(*result));
        } else {
            if (ends_upload(result.error())) return fail(std::move(result.error()));
            report.add_failure(source_text, result.error());
        }
        // The bytes move on by the whole file either way; the count of files
        // done counts only the files the phone holds (or kept, skipped).
        if (tracker.progress.bytes_done - before < file.size) tracker.progress.bytes_done = before + file.size;
        if (done) tracker.progress.files_done += 1;
        tracker.report();
    }
    return report;
}

} // namespace qx::device
