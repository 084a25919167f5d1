#include "backup/copy_phase.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "backup/destination.hpp"
#include "device/closing.hpp"
#include "device/download.hpp"
#include "device/part_file.hpp"
#include "device/path.hpp"
#include "fs/atomic_file.hpp"
#include "fs/drive_watch.hpp"
#include "fs/file_layer.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "transfer/fingerprint.hpp"
#include "transfer/names.hpp"

namespace qx::backup {

namespace fs = std::filesystem;
namespace rc = ptp::codes::rc;
using error::Error;

namespace {

constexpr size_t kAppendBuffer = 8192;
// A file at least this large is read only once the file before it is closed.
constexpr uint64_t closed_before_large = 16ULL << 20;

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The backup folder and the drive it lies on: should that be unmounted under
// the run, the folder left behind is not the backup's; should it fail, the
// drive is named with what happened to it.
class FolderWatch {
  public:
    FolderWatch(const fs::path& folder, std::optional<FolderIdentity> identity) : watch_(folder), identity_(identity) {}
    // None while the folder is there on its drive, and is still the folder
    // the run began with, else the error that stops the run.
    std::optional<Error> trouble() const {
        if (auto other = replaced()) return other;
        return watch_.trouble(again, destination_missing(watch_.folder()));
    }
    // The error that stops the run when another folder, or a link, took the
    // backup folder's place; none while it is the folder the run began with.
    std::optional<Error> replaced() const {
        return identity_ ? folder_replaced(watch_.folder(), *identity_) : std::nullopt;
    }
    // The error that stops the run after a call on the backup folder failed
    // with `e`: the folder's own trouble first, then a drive's error told by
    // what it is; none when `e` is no trouble of the drive.
    std::optional<Error> stop_for(const Error& e) const {
        if (auto t = trouble()) return t;
        if (e.os_errno() == EDQUOT || (e.os_errno() != ENOSPC && qx::fs::is_drive_errno(e.os_errno())))
            return qx::fs::drive_error(watch_.folder(), e.os_errno(), again, watch_.name());
        return std::nullopt;
    }

  private:
    static constexpr std::string_view again = "back up again";
    qx::fs::DriveWatch watch_;
    const std::optional<FolderIdentity> identity_;
};

// Creates a folder and every missing folder above it.
Status make_folders(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return fail(Error::from(ec));
    return {};
}

bool reads_as_locked(const Error& e) {
    return e.is(Error::Variant::Device) &&
           (e.mtp_code() == rc::STORE_NOT_AVAILABLE || e.mtp_code() == rc::ACCESS_DENIED);
}

std::string last_component(const std::string& local) {
    const auto slash = local.rfind('/');
    if (slash == std::string::npos || slash + 1 == local.size()) return local;
    return local.substr(slash + 1);
}

// "files.jsonl" opened for appending, written through an 8 KiB buffer. A file
// whose last line a crash cut short gets a line break first, so that the cut
// line stays the only one lost.
class Appender {
  public:
    static Result<Appender> open(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return fail(Error::from_errno(errno));
        Appender appender(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(Error::from_errno(errno));
        if (st.st_size > 0) {
            char last = '\n';
            ssize_t n;
            do n = ::pread(fd, &last, 1, st.st_size - 1);
            while (n < 0 && errno == EINTR);
            if (n < 0) return fail(Error::from_errno(errno));
            if (n == 1 && last != '\n') appender.buffer_ += '\n';
        }
        return appender;
    }
    Appender(Appender&& o) noexcept : fd_(o.fd_), buffer_(std::move(o.buffer_)) { o.fd_ = -1; }
    Appender& operator=(Appender&&) = delete;
    ~Appender() { close(); }

    Status write(std::string_view line) {
        buffer_ += line;
        if (buffer_.size() >= kAppendBuffer) return flush();
        return {};
    }
    Status flush() {
        if (buffer_.empty()) return {};
        std::string out = std::move(buffer_);
        buffer_.clear();
        return qx::fs::write_all(fd_, out);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    explicit Appender(int fd) : fd_(fd) { buffer_.reserve(kAppendBuffer); }
    int fd_ = -1;
    std::string buffer_;
};

// A copied file waiting for its line in the file index: its record, where
// its copy lies, and what the run counts of it once the line is written.
struct Copied {
    FileRecord record;
    fs::path local;
    const Found* found = nullptr;
    transfer::FileResult result;
    bool replaced = false; // its earlier copy went to the older versions
};

// A copied file once its bytes were flushed to the drive and its line
// written, or the error of the drive that did not keep it.
struct Settled {
    Copied copied;
    std::optional<Error> refused;
};

// Takes the copied files, flushes them to their drive and writes their lines
// into the file index on a thread of its own, while the next files are read
// from the phone. The files waiting when the thread comes round go together:
// one flush of the drive (its bytes and its names), then their lines in their
// order, so that a line never tells of a file the drive might not keep. At
// most `max_waiting` files (or `max_waiting_bytes`) wait at a time: a run
// killed at any time so keeps every line but those of the files copied last,
// and never a line without its file's own fingerprint. A flush or a line
// that fails is kept as the error that stops the run; no line is written
// after it.
class IndexWriter {
  public:
    static constexpr size_t max_waiting = 64;
    static constexpr uint64_t max_waiting_bytes = 256ULL << 20;

    IndexWriter(Appender& appender, fs::path drive)
        : appender_(appender), drive_(std::move(drive)), thread_([this] { work(); }) {}
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;
    ~IndexWriter() { (void)finish(); }

    // Hands over a file whose copy lies at `copied.local`, to be flushed,
    // fingerprinted there and written once there is room.
    void add(Copied copied) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return unsettled_ == 0 || (unsettled_ < max_waiting && unsettled_bytes_ < max_waiting_bytes);
        });
        unsettled_ += 1;
        unsettled_bytes_ += copied.result.bytes;
        waiting_.push_back(std::move(copied));
        ready_.notify_one();
    }

    // The error of a flush or a line that failed, if one did.
    std::optional<Error> trouble() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

    // The files settled since the last call, in their order.
    std::vector<Settled> take_settled() {
        std::lock_guard lock(mutex_);
        return std::exchange(settled_, {});
    }

    // Waits until every file handed over is settled; answers the error of a
    // flush or a line that failed.
    std::optional<Error> finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            ready_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        return error_;
    }

    // The records whose lines were written, with their fingerprints, in order.
    std::vector<FileRecord> take_written() { return std::move(written_); }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            std::deque<Copied> batch = std::exchange(waiting_, {});
            const std::optional<Error> earlier = error_;
            lock.unlock();
            // What the copies' bytes are, so that a look-alike on another
            // card or phone is never taken for one of them.
            for (Copied& c : batch) c.record.h = transfer::local_fingerprint(c.local, c.record.z);
            // The files are on the drive before any of their lines.
            Status kept = earlier ? Status(fail(*earlier)) : qx::fs::flush_drive(drive_);
            std::optional<Error> refused;
            if (!kept) refused = kept.error();
            Status wrote;
            if (kept) {
                for (const Copied& c : batch)
                    if (wrote) wrote = appender_.write(record_line(c.record));
                if (wrote) wrote = appender_.flush();
            }
            lock.lock();
            if (!error_) {
                if (refused)
                    error_ = refused;
                else if (!wrote)
                    error_ = wrote.error();
            }
            for (Copied& c : batch) {
                unsettled_ -= 1;
                unsettled_bytes_ -= c.result.bytes;
                if (!refused) written_.push_back(c.record);
                settled_.push_back({std::move(c), refused});
            }
            room_.notify_all();
        }
    }

    Appender& appender_;
    const fs::path drive_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Copied> waiting_;
    size_t unsettled_ = 0;
    uint64_t unsettled_bytes_ = 0;
    std::vector<Settled> settled_;
    std::vector<FileRecord> written_;
    std::optional<Error> error_;
    bool closing_ = false;
    std::thread thread_;
};

bool is_disk_full(const Error& e) {
    return e.is(Error::Variant::Destination) && e.reason() && std::string_view(e.reason()) == "disk_full";
}

// A full disk named after its volume, as the user knows it.
Error with_disk_name(Error e, const fs::path& folder) {
    if (is_disk_full(e)) return Error::destination(disk_full_message(folder), "disk_full");
    return e;
}

// Moves the local copy of a changed file into the run's older-versions folder;
// answers where it went.
Result<fs::path> keep_old_copy(const fs::path& local, const fs::path& older_folder, const std::string& name) {
    QX_CHECK(make_folders(older_folder));
    std::string kept = name;
    for (int n = 2; exists_no_follow(older_folder / kept); ++n)
        kept = transfer::numbered_name(name, static_cast<uint64_t>(n));
    if (::rename(local.c_str(), (older_folder / kept).c_str()) != 0) return fail(Error::from_errno(errno));
    return older_folder / kept;
}

// Whether two regular files hold the same bytes; false when either cannot be read.
bool same_bytes(const fs::path& a, const fs::path& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0) return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    auto read_full = [](int fd, char* buf, size_t want) -> ssize_t {
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, buf + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(got);
    };
    std::vector<char> ba(1 << 16), bb(1 << 16);
    bool same = true;
    for (;;) {
        const ssize_t na = read_full(fa, ba.data(), ba.size());
        const ssize_t nb = read_full(fb, bb.data(), bb.size());
        if (na < 0 || nb < 0 || na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) {
            same = false;
            break;
        }
        if (na == 0) break;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

// Removes the folders that the move of an old copy made and left empty, up
// to the older-versions root.
void remove_empty_older(const fs::path& kept, const fs::path& root) {
    for (fs::path dir = kept.parent_path(); dir != root && dir.has_relative_path(); dir = dir.parent_path())
        if (::rmdir(dir.c_str()) != 0) return;
    (void)::rmdir(root.c_str());
    (void)::rmdir(root.parent_path().c_str());
}

// Whether the local file is what a drive that failed left of a copy of this
// phone file: no older version to keep, only a copy to make again. Either
// its index line names this very phone file and the copy is cut short
// (device::cut_copy), or, its line lost, it is empty.
bool cut_copy_of(const fs::path& local, const device::Entry& entry, const FileRecord* line) {
    struct stat st {};
    if (::lstat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!line) return st.st_size == 0 && entry.size > 0 && entry.size != device::UNKNOWN_SIZE;
    return line->s == entry.storage_id && line->p == entry.path && line->z == entry.size &&
           line->m == entry.modified.value_or(0) && device::cut_copy(st, entry.size, entry.modified);
}

// Takes back an old copy that proved to hold the new copy's bytes.
void drop_old_copy(const fs::path& kept, const fs::path& root) {
    if (::unlink(kept.c_str()) != 0) return;
    remove_empty_older(kept, root);
}

// Puts the old copy of a file whose new copy failed back in its place, so
// that the backup keeps a copy of it until a later run copies it. Nothing
// that took the place meanwhile is replaced. Answers whether it is back.
bool restore_old_copy(const fs::path& kept, const fs::path& local, const fs::path& root) {
    if (exists_no_follow(local)) return false;
    if (::rename(kept.c_str(), local.c_str()) != 0) return false;
    remove_empty_older(kept, root);
    return true;
}

// A backup's words for a file that changed on the phone while it was read.
Error changed_while_backed_up(const device::Entry& entry, bool earlier_copy_kept) {
    return Error::io(device::curly_quoted(entry.name) + " changed on the phone while it was backed up" +
                     (earlier_copy_kept ? ", so the backup keeps its earlier copy" : "") +
                     ". Back up again when it's finished.");
}

// Makes the hidden folder again when it vanished while the backup folder is
// still there, so that the run's record is not lost.
Status ensure_hidden(const fs::path& folder, const FolderWatch& watch) {
    const fs::path hidden = folder / ".vantorell";
    if (auto trouble = watch.trouble()) return fail(std::move(*trouble));
    if (is_folder(hidden)) return {};
    logging::warn("backup: the folder .vantorell vanished during the run; writing it again");
    if (::mkdir(hidden.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::from_errno(errno));
    if (!is_folder(hidden)) return fail(Error::io("The backup record folder “.vantorell” could not be made again."));
    return {};
}

int64_t run_clock(const Hooks& hooks) { return hooks.now ? hooks.now() : now(); }

// The run's record as the scan leaves it: "completed" until something stops it.
Run start_record(const Plan& plan) {
    const BackupReport& report = plan.report;
    Run run;
    run.started = plan.started;
    run.state = "completed";
    run.found = report.found;
    run.found_bytes = report.found_bytes;
    run.unchanged = report.unchanged;
    run.missing = report.missing;
    run.missing_bytes = report.missing_bytes;
    return run;
}

// Files refused because another phone file has their local name: in
// another letter case, or (a phone listing one name twice in a folder, or
// names that differ only where the local name replaced a character) in
// the very same spelling.
void refuse_clashes(Plan& plan, Run& run) {
    for (const auto& [f, first] : plan.clashes) {
        const std::string name = last_component(first);
        const Error e = first == f.local
                            ? Error::io("A file named “" + name +
                                        "” is already in the backup, copied from another file on the phone.")
                            : Error::io("A file named “" + name + "” is already in the backup under another spelling.");
        run.failed.push_back({f.entry.storage_id, f.entry.path, e.to_json()});
        plan.report.transfer.add_failure(f.entry.path, e);
    }
}

// The progress of the copy phase before its first file.
transfer::Progress copy_start(const Plan& plan) {
    transfer::Progress start;
    // A file of unknown size counts nothing until its bytes are read.
    for (const auto& [f, a] : plan.copy) start.bytes_total += device::counted_size(f.entry);
    start.files_total = plan.copy.size();
    start.phase = "copying";
    return start;
}

// Ends the run's record: its time, its failures (the first of them kept)
// and what stopped it, if anything did.
void close_record(Run& run, const std::optional<Error>& stop, int64_t finished) {
    run.finished = finished;
    run.failed_count = run.failed.size();
    if (run.failed.size() > max_run_failures) run.failed.resize(max_run_failures);
    if (stop) {
        if (stop->is(Error::Variant::Cancelled)) {
            run.state = "cancelled";
        } else {
            run.state = "stopped";
            run.stopped = stop->to_json();
        }
    }
}

// The record of a run that has not ended: what it finished by `now`,
// marked as stopped, so that a run whose end is never written (its drive
// failed, Vantorell was closed) still leaves what it finished on record.
Run unfinished_record(Run run, int64_t now) {
    close_record(run,
                 Error::io("The backup ended before it could finish: Vantorell was closed, or the "
                           "backup drive stopped answering."),
                 now);
    return run;
}

// Puts the record of the run as it stands in place of the manifest's last
// run, which is this run's.
void set_last_run(Manifest& manifest, Run run) {
    if (manifest.runs.empty())
        manifest.runs.push_back(std::move(run));
    else
        manifest.runs.back() = std::move(run);
}

// How a backup downloads a file: through a resumable part file, replacing
// the copy it updates, with the phone's dates and safe names.
transfer::TransferOptions backup_download() {
    transfer::TransferOptions download;
    download.collision = transfer::Collision::Replace;
    download.resume = true;
    download.keep_dates = true;
    download.delete_after = false;
    // A file's index line says it is backed up: the file index's writer
    // flushes the drive before it writes the lines of the files copied.
    download.safe_names = true;
    download.chunk_size = 8388608;
    return download;
}

// The copy of the planned files into the backup folder, one after another,
// with each file's record, line and counts kept as it ends.
class CopyLoop {
  public:
    CopyLoop(const device::Device& device, Plan& plan, Run& run, IndexWriter& lines, transfer::Tracker& tracker,
             const FolderWatch& watch, const transfer::Control& control, const Hooks& hooks)
        : device_(device), plan_(plan), run_(run), lines_(lines), tracker_(tracker), watch_(watch), control_(control),
          hooks_(hooks), download_(backup_download()),
          older_root_(plan.folder / "Older versions" / local_day(plan.scanned)), copy_(hooks.copy) {}

    // Copies the planned files in their order; answers what stopped the run
    // before its end, if anything did. Each file's closing steps (its final
    // name and date, its count, its record and its line) run while the next
    // file is read from the phone; every file handed over is closed before
    // this returns.
    std::optional<Error> copy_all() {
        std::optional<Error> stop = copy_each();
        if (auto last = take_closed(); last && !stop) stop = std::move(last);
        // Every copied file is settled (counted, or failed with its drive)
        // before the run's record.
        (void)lines_.finish();
        if (auto last = settle(); last && !stop) stop = std::move(last);
        return stop;
    }

    // The error that stops the run after a line of the file index could not
    // be written.
    Error line_stop(const Error& e) const { return watch_.stop_for(e).value_or(with_disk_name(e, plan_.folder)); }

    // The part files of the copies that failed, which the cleanup keeps.
    const std::set<fs::path>& kept_parts() const { return kept_parts_; }

  private:
    // What became of a file: the error that stops the run, if any. A copied
    // file counts once its line is written (settle).
    struct Verdict {
        std::optional<Error> stop;
    };

    std::optional<Error> copy_each() {
        for (auto& [f, action] : plan_.copy) {
            const Status paused = hooks_.sleep ? control_.wait_if_paused(hooks_.sleep) : control_.wait_if_paused();
            if (!paused) return paused.error();
            if (auto trouble = watch_.trouble()) return trouble;
            if (auto refused = lines_.trouble()) return line_stop(*refused);
            tracker_.start_file(f.entry.name);
            const uint64_t start_bytes = tracker_.progress.bytes_done;
            // The count of files done never waits for a long read: a large
            // file is read once the one before it is closed.
            if (device::counted_size(f.entry) >= closed_before_large)
                if (auto stop = take_closed()) return stop;

            std::optional<fs::path> old_copy;
            Result<device::ReadFile> read = place(f, action, old_copy);
            // The file before ends first; the bytes then move on by this
            // whole file, whatever became of it.
            if (auto stop = take_closed()) return stop;
            if (f.entry.size == device::UNKNOWN_SIZE)
                tracker_.progress.bytes_total += tracker_.progress.bytes_done - start_bytes;
            else if (tracker_.progress.bytes_done < start_bytes + f.entry.size)
                tracker_.progress.bytes_done = start_bytes + f.entry.size;
            tracker_.report();
            // A failed read, and a copy made by the copier the run was given,
            // end in turn.
            if (!read || copy_) {
                Result<transfer::FileResult> result =
                    read ? read->close() : Result<transfer::FileResult>(fail(std::move(read.error())));
                if (auto stop = count(end_of(f, action, std::move(result), std::move(old_copy)))) return stop;
                continue;
            }
            // Should the closing steps fail in a way they can't tell, the run
            // stops rather than miscount the file.
            closed_ =
                Verdict{Error::io("The copy of " + device::curly_quoted(f.entry.name) + " could not be finished.")};
            closing_.hand([this, &f = f, &action = action, read = std::make_shared<device::ReadFile>(std::move(*read)),
                           old_copy = std::move(old_copy)]() mutable {
                closed_ = end_of(f, action, read->close(), std::move(old_copy));
            });
        }
        return std::nullopt;
    }

    // The file closing now, once closed, with the files settled meanwhile;
    // the error that stops the run, if its end is one.
    std::optional<Error> take_closed() {
        closing_.wait();
        if (!closed_) return std::nullopt;
        Verdict v = std::move(*closed_);
        closed_.reset();
        return count(std::move(v));
    }

    // Takes a file's end, with the files the index's writer settled
    // meanwhile, or answers the error that stops the run.
    std::optional<Error> count(Verdict v) {
        if (v.stop) return v.stop;
        return settle();
    }

    // Counts the copied files whose lines are written (their bytes on the
    // drive), on the run's thread, and keeps the record; a file the drive
    // did not keep counts as a failure, whose error may stop the run.
    std::optional<Error> settle() {
        std::optional<Error> stop;
        bool counted = false;
        for (Settled& s : lines_.take_settled()) {
            Copied& c = s.copied;
            if (s.refused) {
                if (auto e = failed(*c.found, *s.refused); e && !stop) stop = std::move(e);
                continue;
            }
            if (c.replaced) {
                plan_.report.replaced += 1;
                run_.replaced += 1;
            }
            run_.copied += 1;
            run_.copied_bytes += c.result.bytes;
            plan_.report.transfer.add(std::move(c.result));
            tracker_.progress.files_done += 1;
            counted = true;
        }
        if (counted) {
            tracker_.report();
            keep_record();
        }
        return stop;
    }

    // A file's end: counted and recorded when copied, else counted as a
    // failure with the earlier copy back in its place.
    Verdict end_of(const Found& f, const Action& action, Result<transfer::FileResult> result,
                   std::optional<fs::path> old_copy) {
        if (!result) {
            // The copy that failed leaves the earlier one where it was.
            const bool restored = old_copy && restore_old_copy(*old_copy, plan_.folder / f.local, older_root_);
            const bool earlier = restored || (action.exists && !old_copy && is_regular(plan_.folder / f.local));
            if (result.error().message() == device::changed_on_phone(f.entry).message())
                result = fail(changed_while_backed_up(f.entry, earlier));
        }
        return {result ? copied(f, action, std::move(*result), std::move(old_copy)) : failed(f, result.error())};
    }

    // Saves the run's record with what it finished so far, every so often:
    // should its end never be written, the record still tells what it did.
    // A save that fails is left to the end of the run.
    void keep_record() {
        const auto at = std::chrono::steady_clock::now();
        if (at - last_record_ < hooks_.record_every) return;
        last_record_ = at;
        // Never into a folder put in the backup folder's place.
        if (watch_.replaced()) return;
        set_last_run(plan_.manifest, unfinished_record(run_, run_clock(hooks_)));
        (void)plan_.manifest.save(plan_.folder);
    }

    // Copies one file to its place in the backup. A link where the file or
    // one of its folders belongs would send the copy (or the old copy's
    // move) somewhere else; the copy it replaces is first moved into the
    // older versions when the options keep them (`old_copy` says where).
    Result<device::ReadFile> place(const Found& f, const Action& action, std::optional<fs::path>& old_copy) {
        const fs::path& folder = plan_.folder;
        if (auto link = link_inside(folder, f.local)) return fail(link_in_backup(*link));
        if (action.exists && plan_.options.keep_replaced && is_regular(folder / f.local) &&
            !cut_copy_of(folder / f.local, f.entry, line_of(f.local))) {
            const std::string older = "Older versions/" + local_day(plan_.scanned) + "/" + f.folder;
            if (auto link = link_inside(folder, older)) return fail(link_in_backup(*link));
            old_copy =
                QX_TRY(keep_old_copy(folder / f.local, older_root_ / f.folder, transfer::local_name(f.entry.name)));
        }
        QX_CHECK(make_folders(folder / f.folder));
        if (!copy_) return device_.read_file(f.entry, folder / f.folder, download_, control_, tracker_);
        return device::ReadFile(QX_TRY(copy_(f.entry, folder / f.folder, download_, control_, tracker_)));
    }

    // The index line of a local file, if the index has one.
    const FileRecord* line_of(const std::string& local) const {
        const auto found = plan_.index.find(local);
        return found == plan_.index.end() ? nullptr : &found->second;
    }

    // Hands a copied file to the file index's writer, which has it counted
    // once its line is written.
    std::optional<Error> copied(const Found& f, const Action& action, transfer::FileResult fr,
                                std::optional<fs::path> old_copy) {
        const fs::path& folder = plan_.folder;
        // Only the time moved and the bytes are the same: the old copy
        // is no older version.
        if (old_copy && action.compare && same_bytes(folder / f.local, *old_copy)) {
            drop_old_copy(*old_copy, older_root_);
            old_copy.reset();
        }
        if (old_copy && fr.outcome != transfer::Outcome::Resumed) fr.outcome = transfer::Outcome::Replaced;
        const device::Entry& entry = f.entry;
        // A file the copy found larger than the listing said (a 32-bit size
        // field's low bits) is recorded at the size the phone tells now.
        // A file the phone was still writing when it was listed is recorded
        // as the copy found it.
        const uint64_t size =
            entry.size != device::UNKNOWN_SIZE && (fr.bytes > entry.size || fr.source_modified) ? fr.bytes : entry.size;
        const int64_t modified = fr.source_modified.value_or(entry.modified.value_or(0));
        FileRecord record{entry.storage_id, entry.path, size, modified, f.local, run_clock(hooks_), std::nullopt};
        const bool replaced = old_copy.has_value();
        lines_.add({std::move(record), folder / f.local, &f, std::move(fr), replaced});
        lock_streak_ = 0;
        return std::nullopt;
    }

    // Counts a file that could not be copied, or answers the error that
    // stops the run instead.
    std::optional<Error> failed(const Found& f, const Error& e) {
        if (auto stop = stop_for(e)) {
            // A full drive needs the room the unfinished copy takes; a run
            // stopped otherwise keeps it, to go on from it next time.
            if (is_disk_full(*stop))
                device::remove_unclaimed_part(plan_.folder / f.folder / device::part_file_name(f.entry));
            return stop;
        }
        lock_streak_ = reads_as_locked(e) ? lock_streak_ + 1 : 0;
        logging::warn("backup: " + f.entry.path + ": " + e.message());
        kept_parts_.insert(plan_.folder / f.folder / device::part_file_name(f.entry));
        run_.failed.push_back({f.entry.storage_id, f.entry.path, e.to_json()});
        plan_.report.transfer.add_failure(f.entry.path, e);
        return std::nullopt;
    }

    // The error that ends the run after a failed copy: the phone gone,
    // locked, not answering or the job cancelled, a full disk, the backup
    // folder gone, a second refusal in a row that reads as a locked phone, or
    // a missing file of a phone that is no longer there. None when the run
    // goes on. A phone that didn't answer in time (after the session's own
    // retries) ends the run at once, as it ends a copy: every further file
    // would only wait for it in turn.
    std::optional<Error> stop_for(const Error& e) const {
        const fs::path& folder = plan_.folder;
        using V = Error::Variant;
        if (e.is(V::Locked) || e.is(V::Disconnected) || e.is(V::Timeout) || e.is(V::Cancelled)) return e;
        if (e.is(V::Destination) && e.reason() && std::string_view(e.reason()) == "disk_full")
            return watch_.stop_for(e).value_or(with_disk_name(e, folder));
        if (auto stop = watch_.stop_for(e)) return stop;
        if (reads_as_locked(e) && lock_streak_ >= 1) return Error::locked();
        if (e.is(V::NotFound) || e.is(V::Device)) {
            auto storages = device_.storages();
            if (!storages && (storages.error().is(V::Disconnected) || storages.error().is(V::Locked)))
                return storages.error();
        }
        return std::nullopt;
    }

    const device::Device& device_;
    Plan& plan_;
    Run& run_;
    IndexWriter& lines_;
    transfer::Tracker& tracker_;
    const FolderWatch& watch_;
    const transfer::Control& control_;
    const Hooks& hooks_;
    const transfer::TransferOptions download_;
    const fs::path older_root_;
    // The copy of one file the run was given in place of the phone's read
    // (tests); none: device::Device::read_file.
    const Copier copy_;
    std::set<fs::path> kept_parts_;
    uint64_t lock_streak_ = 0;
    std::chrono::steady_clock::time_point last_record_ = std::chrono::steady_clock::now();
    // The file whose closing steps run now, and what became of it; these go
    // first, once that file is closed.
    std::optional<Verdict> closed_;
    device::Closing closing_;
};

// Saves the run's record, the file index and the manifest. A hidden folder
// that vanished during the run is made again, so that what this run copied
// is not forgotten; a backup folder that vanished is never made again (a
// disk that is not mounted would be filled instead).
Status save_run(Plan& plan, Run run, const FolderWatch& watch) {
    QX_CHECK(ensure_hidden(plan.folder, watch));
    set_last_run(plan.manifest, std::move(run));
    QX_CHECK(save_records(plan.folder, plan.index));
    return plan.manifest.save(plan.folder);
}

} // namespace

Result<BackupReport> copy_phase(const device::Device& device, Plan plan, const transfer::Control& control,
                                const transfer::ProgressCallback& progress, const Hooks& hooks) {
    const fs::path& folder = plan.folder;

    // The destination. The record is never written through a link.
    if (auto link = link_inside(folder, ".vantorell")) return fail(link_in_backup(*link));
    if (plan.identity)
        if (auto replaced = folder_replaced(folder, *plan.identity)) return fail(std::move(*replaced));
    const FolderWatch watch(folder, plan.identity);
    // A drive's error before the first file, told by what it is.
    const auto told = [&](Error e) { return watch.stop_for(e).value_or(with_disk_name(std::move(e), folder)); };
    Run run = start_record(plan);
    refuse_clashes(plan, run);
    // The run is on record from its start, as not yet ended.
    plan.manifest.runs.push_back(unfinished_record(run, run_clock(hooks)));
    if (plan.manifest.runs.size() > max_runs)
        plan.manifest.runs.erase(plan.manifest.runs.begin(),
                                 plan.manifest.runs.end() - static_cast<std::ptrdiff_t>(max_runs));
    if (Status made = make_folders(folder / ".vantorell"); !made) return fail(told(made.error()));
    if (Status saved = plan.manifest.save(folder); !saved) return fail(told(saved.error()));
    auto opened = Appender::open(files_path(folder));
    if (!opened) return fail(told(opened.error()));
    Appender appender = std::move(*opened);

    std::stable_sort(plan.copy.begin(), plan.copy.end(),
                     [](const auto& a, const auto& b) { return a.first.local < b.first.local; });
    transfer::Tracker tracker(progress ? progress : transfer::ProgressCallback([](const transfer::Progress&) {}),
                              copy_start(plan));
    tracker.report();

    IndexWriter lines(appender, folder);
    CopyLoop loop(device, plan, run, lines, tracker, watch, control, hooks);
    std::optional<Error> stop = loop.copy_all();
    // Every copied file's line is written before the run's record.
    const std::optional<Error> refused = lines.finish();
    for (FileRecord& record : lines.take_written()) plan.index.insert_or_assign(record.l, std::move(record));
    if (refused && !stop) stop = loop.line_stop(*refused);
    (void)appender.flush();
    appender.close();

    close_record(run, stop, run_clock(hooks));
    const Status saved = save_run(plan, std::move(run), watch);
    if (stop) return fail(std::move(*stop));
    if (!saved) {
        const Error e = told(saved.error());
        logging::warn("backup: saving the record: " + e.message());
        return fail(e);
    }
    for (const auto& [storage, subfolder] : plan.storages) remove_stale_parts(folder / subfolder, loop.kept_parts());
    return std::move(plan.report);
}

} // namespace qx::backup
