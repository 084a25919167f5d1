#include "backup/copy_phase.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <vector>

#include "backup/destination.hpp"
#include "device/part_file.hpp"
#include "fs/atomic_file.hpp"
#include "logging/logging.hpp"
#include "transfer/names.hpp"

namespace qx::backup {

namespace fs = std::filesystem;
using error::Error;

namespace {

constexpr size_t kAppendBuffer = 8192;
constexpr uint64_t kLinesPerFlush = 25;
constexpr uint16_t kStoreNotAvailable = 0x2013;
constexpr uint16_t kAccessDenied = 0x200F;

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<dev_t> device_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Creates a folder and every missing folder above it.
Status make_folders(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return fail(Error::from(ec));
    return {};
}

bool reads_as_locked(const Error& e) {
    return e.is(Error::Variant::Device) && (e.mtp_code() == kStoreNotAvailable || e.mtp_code() == kAccessDenied);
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

// A full disk named after its volume, as the user knows it.
Error with_disk_name(Error e, const fs::path& folder) {
    if (e.is(Error::Variant::Destination) && e.reason() && std::string_view(e.reason()) == "disk_full")
        return Error::destination(disk_full_message(folder), "disk_full");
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

// Takes back an old copy that proved to hold the new copy's bytes, with the
// folders its move made that are left empty, up to the older-versions root.
void drop_old_copy(const fs::path& kept, const fs::path& root) {
    if (::unlink(kept.c_str()) != 0) return;
    for (fs::path dir = kept.parent_path(); dir != root && dir.has_relative_path(); dir = dir.parent_path())
        if (::rmdir(dir.c_str()) != 0) return;
    (void)::rmdir(root.c_str());
    (void)::rmdir(root.parent_path().c_str());
}

// Makes the hidden folder again when it vanished while the backup folder is
// still there, so that the run's record is not lost.
Status ensure_hidden(const fs::path& folder, const std::function<bool()>& folder_there) {
    const fs::path hidden = folder / ".vantorell";
    if (!folder_there()) return fail(destination_missing(folder));
    if (is_folder(hidden)) return {};
    logging::warn("backup: the folder .vantorell vanished during the run; writing it again");
    if (::mkdir(hidden.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::from_errno(errno));
    if (!is_folder(hidden)) return fail(Error::io("The backup record folder “.vantorell” could not be made again."));
    return {};
}

} // namespace

Result<BackupReport> copy_phase(const device::Device& device, Plan plan, const transfer::Control& control,
                                const transfer::ProgressCallback& progress, const Hooks& hooks) {
    const fs::path& folder = plan.folder;
    const auto clock = [&]() -> int64_t { return hooks.now ? hooks.now() : now(); };
    BackupReport& report = plan.report;

    // 1. Prepare the destination. The record is never written through a link.
    if (auto link = link_inside(folder, ".vantorell")) return fail(link_in_backup(*link));
    QX_CHECK(make_folders(folder / ".vantorell"));
    // The file system the backup folder lies on: should it be unmounted under
    // the run, the folder left behind is not the backup's.
    const std::optional<dev_t> folder_device = device_of(folder);
    const auto folder_there = [&] { return is_folder(folder) && device_of(folder) == folder_device; };
    QX_CHECK(plan.manifest.save(folder));
    auto appender = QX_TRY(Appender::open(files_path(folder)));

    Run run;
    run.started = plan.started;
    run.state = "completed";
    run.found = report.found;
    run.found_bytes = report.found_bytes;
    run.unchanged = report.unchanged;
    run.missing = report.missing;
    run.missing_bytes = report.missing_bytes;

    // 2. Files refused because another phone file has their local name: in
    // another letter case, or (a phone listing one name twice in a folder, or
    // names that differ only where the local name replaced a character) in
    // the very same spelling.
    for (const auto& [f, first] : plan.clashes) {
        const std::string name = last_component(first);
        const Error e = first == f.local
                            ? Error::io("A file named “" + name +
                                        "” is already in the backup, copied from another file on the phone.")
                            : Error::io("A file named “" + name + "” is already in the backup under another spelling.");
        run.failed.push_back({f.entry.storage_id, f.entry.path, e.to_json()});
        report.transfer.add_failure(f.entry.path, e);
    }

    // 3. Order.
    std::stable_sort(plan.copy.begin(), plan.copy.end(),
                     [](const auto& a, const auto& b) { return a.first.local < b.first.local; });

    // 4. First progress.
    transfer::Progress start;
    for (const auto& [f, a] : plan.copy) start.bytes_total += f.entry.size;
    start.files_total = plan.copy.size();
    start.phase = "copying";
    transfer::Tracker tracker(progress ? progress : transfer::ProgressCallback([](const transfer::Progress&) {}),
                              start);
    tracker.report();

    transfer::TransferOptions download;
    download.collision = transfer::Collision::Replace;
    download.resume = true;
    download.keep_dates = true;
    download.delete_after = false;
    download.safe_names = true;
    download.chunk_size = 8388608;

    const fs::path older_root = folder / "Older versions" / local_day(plan.scanned);
    const Copier copy =
        hooks.copy ? hooks.copy
                   : Copier([&device](const device::Entry& e, const fs::path& target,
                                      const transfer::TransferOptions& o, const transfer::Control& c,
                                      transfer::Tracker& t) { return device.download_file(e, target, o, c, t); });

    std::set<fs::path> kept_parts;
    std::optional<Error> stop;
    uint64_t lock_streak = 0;
    uint64_t unflushed = 0;

    // 5. Copy.
    for (auto& [f, action] : plan.copy) {
        const Status paused = hooks.sleep ? control.wait_if_paused(hooks.sleep) : control.wait_if_paused();
        if (!paused) {
            stop = paused.error();
            break;
        }
        if (!folder_there()) {
            stop = destination_missing(folder);
            break;
        }
        const device::Entry& entry = f.entry;
        tracker.start_file(entry.name);
        const uint64_t start_bytes = tracker.progress.bytes_done;
        const fs::path target = folder / f.folder;

        Result<transfer::FileResult> result = fail(Error::io("not copied"));
        bool moved = false;
        std::optional<fs::path> old_copy;
        [&] {
            // A link where the file or one of its folders belongs would send
            // the copy (or the old copy's move) somewhere else.
            if (auto link = link_inside(folder, f.local)) {
                result = fail(link_in_backup(*link));
                return;
            }
            if (action.exists && plan.options.keep_replaced && is_regular(folder / f.local)) {
                const std::string older = "Older versions/" + local_day(plan.scanned) + "/" + f.folder;
                if (auto link = link_inside(folder, older)) {
                    result = fail(link_in_backup(*link));
                    return;
                }
                auto kept = keep_old_copy(folder / f.local, older_root / f.folder, transfer::local_name(entry.name));
                if (!kept) {
                    result = fail(std::move(kept).error());
                    return;
                }
                moved = true;
                old_copy = std::move(*kept);
            }
            const Status made = make_folders(target);
            if (!made) {
                result = fail(made.error());
                return;
            }
            result = copy(entry, target, download, control, tracker);
        }();

        if (result) {
            transfer::FileResult fr = std::move(*result);
            // Only the time moved and the bytes are the same: the old copy
            // is no older version.
            if (moved && action.compare && same_bytes(folder / f.local, *old_copy)) {
                drop_old_copy(*old_copy, older_root);
                moved = false;
            }
            if (moved) {
                report.replaced += 1;
                run.replaced += 1;
                if (fr.outcome != transfer::Outcome::Resumed) fr.outcome = transfer::Outcome::Replaced;
            }
            FileRecord record{entry.storage_id, entry.path, entry.size,  entry.modified.value_or(0),
                              f.local,          clock(),    std::nullopt};
            Status wrote = appender.write(record_line(record));
            plan.index.insert_or_assign(f.local, std::move(record));
            run.copied += 1;
            run.copied_bytes += fr.bytes;
            report.transfer.add(std::move(fr));
            if (wrote && ++unflushed >= kLinesPerFlush) {
                wrote = appender.flush();
                unflushed = 0;
            }
            if (!wrote) {
                stop = folder_there() ? with_disk_name(wrote.error(), folder) : destination_missing(folder);
                break;
            }
            lock_streak = 0;
        } else {
            const Error& e = result.error();
            using V = Error::Variant;
            if (e.is(V::Locked) || e.is(V::Disconnected) || e.is(V::Cancelled)) {
                stop = e;
            } else if (e.is(V::Destination) && e.reason() && std::string_view(e.reason()) == "disk_full") {
                stop = with_disk_name(e, folder);
            } else if (!folder_there()) {
                stop = destination_missing(folder);
            } else if (reads_as_locked(e) && lock_streak >= 1) {
                stop = Error::locked();
            } else if (e.is(V::NotFound) || e.is(V::Device)) {
                auto storages = device.storages();
                if (!storages && (storages.error().is(V::Disconnected) || storages.error().is(V::Locked)))
                    stop = storages.error();
            }
            if (stop) break;
            lock_streak = reads_as_locked(e) ? lock_streak + 1 : 0;
            logging::warn("backup: " + entry.path + ": " + e.message());
            kept_parts.insert(target / device::part_file_name(entry));
            run.failed.push_back({entry.storage_id, entry.path, e.to_json()});
            report.transfer.add_failure(entry.path, e);
        }

        // 5.10 After a copied or failed file.
        if (tracker.progress.bytes_done < start_bytes + entry.size)
            tracker.progress.bytes_done = start_bytes + entry.size;
        tracker.progress.files_done += 1;
        tracker.report();
    }

    // 6. Close.
    (void)appender.flush();
    appender.close();

    // 7. The run's record.
    run.finished = clock();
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

    // 8. Save. A hidden folder that vanished during the run is made again, so
    // that what this run copied is not forgotten; a backup folder that vanished
    // is never made again (a disk that is not mounted would be filled instead).
    Status saved = ensure_hidden(folder, folder_there);
    if (saved) {
        plan.manifest.runs.push_back(std::move(run));
        if (plan.manifest.runs.size() > max_runs)
            plan.manifest.runs.erase(plan.manifest.runs.begin(),
                                     plan.manifest.runs.end() - static_cast<std::ptrdiff_t>(max_runs));
        saved = save_records(folder, plan.index);
        if (saved) saved = plan.manifest.save(folder);
    }

    // 9. Result.
    if (stop) return fail(std::move(*stop));
    if (!saved) {
        const Error e = with_disk_name(saved.error(), folder);
        logging::warn("backup: saving the record: " + e.message());
        return fail(e);
    }
    for (const auto& [storage, subfolder] : plan.storages) remove_stale_parts(folder / subfolder, kept_parts);
    return std::move(plan.report);
}

} // namespace qx::backup
