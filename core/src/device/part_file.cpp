#include "device/part_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/file_layer.hpp"
#include "logging/logging.hpp"
#include "ptp/sizes.hpp"
#include "transfer/names.hpp"

namespace qx::device {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Removes whole characters from the end until the text is at most `max` bytes.
std::string cut_to(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && is_continuation(text[end])) --end;
    text.resize(end);
    return text;
}

// The stem shared by both forms of the name.
std::string part_stem(const Entry& entry) {
    return "." + cut_to(transfer::local_name(entry.name), PART_NAME_MAX) + "." + std::to_string(entry.size) + "-" +
           std::to_string(entry.modified.value_or(0));
}

// 48 bits of the 64-bit FNV-1a hash of the storage id and the phone path, in
// lower-case hexadecimal.
std::string source_tag(const Entry& entry) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (int shift = 24; shift >= 0; shift -= 8) mix(static_cast<unsigned char>(entry.storage_id >> shift));
    mix('/');
    for (char c : entry.path) mix(static_cast<unsigned char>(c));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFULL));
    return buf;
}

} // namespace

std::string part_file_name(const Entry& entry) { return part_stem(entry) + "." + source_tag(entry) + ".qxpart"; }

std::string unsourced_part_file_name(const Entry& entry) { return part_stem(entry) + ".qxpart"; }

// ---- claims -------------------------------------------------------------------

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Errors that say a file system can't do a call at all, rather than that this
// call failed.
bool not_supported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == EPERM; }

// Opens `path` (creating it) and locks it for this holder alone, and tells
// what the file was as it was locked (`held`). -1 with errno EWOULDBLOCK when
// another holder has it. A file system without locks gives no lock, and the
// file is taken as it is.
int open_locked(const std::filesystem::path& path, bool exclusive_create, struct stat& held) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd;
        do
            fd = qx::fs::file_layer().open(
                path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive_create ? O_EXCL : 0), 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return -1;
        int locked;
        do locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        // The holder before may have renamed the file into place meanwhile:
        // the lock must be on the file that has the name now.
        struct stat named {};
        if (::fstat(fd, &held) == 0 && qx::fs::file_layer().stat(path.c_str(), &named, false) == 0 &&
            same_file(held, named))
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

namespace {

std::optional<uint64_t> regular_length(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

} // namespace

Result<PartClaim> PartClaim::claim(const std::filesystem::path& part) {
    struct stat held {};
    const int fd = open_locked(part, false, held);
    if (fd >= 0) return PartClaim(fd, part, false, regular_length(held));
    if (errno != EWOULDBLOCK) return fail(error::Error::from_errno(errno));
    static std::atomic<uint64_t> counter{0};
    std::string name = part.filename().native();
    const std::string suffix = ".qxpart";
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path spare =
            part.parent_path() / (name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix);
        const int spare_fd = open_locked(spare, true, held);
        if (spare_fd >= 0) return PartClaim(spare_fd, spare, true, regular_length(held));
        if (errno != EEXIST) return fail(error::Error::from_errno(errno));
    }
    return fail(error::Error::from_errno(EEXIST));
}

PartClaim::PartClaim(PartClaim&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), spare_(other.spare_), length_(other.length_) {
    other.fd_ = -1;
}

PartClaim::~PartClaim() {
    if (fd_ >= 0) ::close(fd_);
}

void remove_unclaimed_part(const std::filesystem::path& part) {
    struct stat st {};
    if (qx::fs::file_layer().stat(part.c_str(), &st, false) != 0) return;
    const int fd = open_locked(part, false, st);
    if (fd < 0) return;
    (void)::unlink(part.c_str());
    ::close(fd);
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat st {};
    if (qx::fs::file_layer().stat(path.c_str(), &st, false) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// ---- the final rename -----------------------------------------------------------

Result<bool> move_into_place(const std::filesystem::path& part, const std::filesystem::path& target,
                             const std::optional<FileId>& replacing,
                             const std::function<bool(const std::filesystem::path&)>& replaceable) {
    const char* from = part.c_str();
    const char* to = target.c_str();
    if (replacing) {
        // Swapped in one step; the file that came out must be the one decided
        // on, else the two are swapped back and the name counts as taken.
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            if (file_id(part) == replacing && (!replaceable || replaceable(part))) {
                (void)::unlink(from);
                return true;
            }
            if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0)
                return fail(error::Error::from_errno(errno));
            return false;
        }
        if (errno != ENOENT) {
            if (!not_supported(errno)) return fail(error::Error::from_errno(errno));
            const std::optional<FileId> now = file_id(target);
            if (now && (now != replacing || (replaceable && !replaceable(target)))) return false;
            if (now) {
                if (::rename(from, to) != 0) return fail(error::Error::from_errno(errno));
                return true;
            }
        }
        // The file decided on is gone: the name is taken by nothing, or by
        // another file the rename below leaves alone.
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (!not_supported(errno)) return fail(error::Error::from_errno(errno));
    // A second name, which can't be made over a taken one, then the first goes.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return true;
        const int e = errno;
        (void)::unlink(to);
        return fail(error::Error::from_errno(e));
    }
    if (errno == EEXIST) return false;
    if (!not_supported(errno)) return fail(error::Error::from_errno(errno));
    struct stat st {};
    if (qx::fs::file_layer().stat(to, &st, false) == 0) return false;
    if (::rename(from, to) != 0) return fail(error::Error::from_errno(errno));
    return true;
}

bool cut_copy(const struct stat& local, uint64_t size, std::optional<int64_t> modified) {
    // A 32-bit size field's "4 GiB or more" tells no length to fall short of.
    if (size == ptp::UNKNOWN_SIZE || !S_ISREG(local.st_mode) || static_cast<uint64_t>(local.st_size) >= size)
        return false;
    if (local.st_size == 0) return true;
    if (!modified || *modified == 0) return false;
    const int64_t off = static_cast<int64_t>(local.st_mtim.tv_sec) - *modified;
    return off >= -LocalWriter::MODIFIED_SLACK && off <= LocalWriter::MODIFIED_SLACK;
}

// ---- the writer -----------------------------------------------------------------

namespace {

// The note a sealed part file carries: the decimal count of its first bytes
// that were on the disk when it was left.
constexpr const char* FLUSHED_NOTE = "user.vantorell.flushed";

std::optional<uint64_t> parse_note(const char* text, ssize_t size) {
    if (size <= 0 || size > 20) return std::nullopt;
    uint64_t value = 0;
    for (ssize_t i = 0; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<uint64_t> flushed_length(const std::filesystem::path& part) {
    char text[32];
    const ssize_t n = ::lgetxattr(part.c_str(), FLUSHED_NOTE, text, sizeof text);
    return parse_note(text, n);
}

Result<LocalWriter> LocalWriter::open(const std::filesystem::path& path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0);
    int fd;
    do fd = qx::fs::file_layer().open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(error::Error::from_errno(errno));
    LocalWriter writer(fd);
    // Only a file that holds something is cut: cutting an empty one (the part
    // file a claim just made) makes some file systems write it out when it is
    // closed, as they do for a file rewritten in place.
    if (!append) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(error::Error::from_errno(errno));
        // A note of bytes held for sure goes, for good, before the bytes it
        // told of: the file's new bytes are not yet on the disk.
        if (st.st_size != 0 && ::fremovexattr(fd, FLUSHED_NOTE) == 0) QX_CHECK(writer.sync());
        if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) return fail(error::Error::from_errno(errno));
    }
    return writer;
}

LocalWriter::LocalWriter(LocalWriter&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
    other.fd_ = -1;
}

LocalWriter::~LocalWriter() {
    if (fd_ >= 0) ::close(fd_);
}

Status LocalWriter::write_all(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = qx::fs::file_layer().write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error::Error::from_errno(errno));
        }
        if (n == 0) return fail(error::Error::from_errno(EIO));
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status LocalWriter::write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {};
    // A large piece goes straight to the file, after what is buffered: its
    // bytes are not copied once more on their way. Small pieces are gathered,
    // so that the file is never written in small steps.
    if (bytes.size() >= DIRECT_SIZE) {
        QX_CHECK(flush());
        return write_all(bytes.data(), bytes.size());
    }
    if (buffer_.capacity() < BUFFER_SIZE) buffer_.reserve(BUFFER_SIZE);
    if (buffer_.size() + bytes.size() > BUFFER_SIZE) QX_CHECK(flush());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Status LocalWriter::flush() {
    if (buffer_.empty()) return {};
    // What could not be written stays out of the buffer: a retried flush must
    // not write the same bytes twice.
    auto written = write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

Status LocalWriter::sync() {
    if (qx::fs::file_layer().fsync(fd_) != 0) return fail(error::Error::from_errno(errno));
    return {};
}

Status LocalWriter::seal() {
    QX_CHECK(flush());
    QX_CHECK(sync());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(error::Error::from_errno(errno));
    const std::string note = std::to_string(static_cast<uint64_t>(st.st_size));
    if (::fsetxattr(fd_, FLUSHED_NOTE, note.data(), note.size(), 0) != 0) return fail(error::Error::from_errno(errno));
    return {};
}

Status LocalWriter::cut(uint64_t length) {
    QX_CHECK(flush());
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(error::Error::from_errno(errno));
    return {};
}

void LocalWriter::drop_seal() { (void)::fremovexattr(fd_, FLUSHED_NOTE); }

namespace {

// Gives an open file exactly this modification time, or fails and leaves it
// its own.
Status set_exactly(int fd, int64_t seconds) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) return fail(error::Error::from_errno(errno));
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (qx::fs::file_layer().futimens(fd, times) != 0) return fail(error::Error::from_errno(errno));
    // Some drives mounted through FUSE (exFAT, FAT) answer a call that leaves
    // the access time alone without changing anything: both times are given.
    struct stat first {};
    const bool looked = ::fstat(fd, &first) == 0;
    // Held exactly, as most file systems hold it: nothing more to look at.
    if (looked && first.st_mtim.tv_sec == times[1].tv_sec && first.st_mtim.tv_nsec == 0) return {};
    if (looked && first.st_mtim.tv_sec != times[1].tv_sec) {
        times[0] = before.st_atim;
        (void)qx::fs::file_layer().futimens(fd, times);
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
    }
    // A file system keeps what it can hold: a FAT drive keeps even seconds,
    // but a date outside its range comes back as another date (ext4 ends in
    // 2446), which would be a wrong one.
    struct stat after {};
    if (::fstat(fd, &after) == 0) {
        const int64_t off = static_cast<int64_t>(after.st_mtim.tv_sec) - seconds;
        if (off >= -LocalWriter::MODIFIED_SLACK && off <= LocalWriter::MODIFIED_SLACK &&
            (off < LocalWriter::MODIFIED_SLACK || after.st_mtim.tv_nsec == 0))
            return {};
    }
    times[1] = before.st_mtim;
    (void)qx::fs::file_layer().futimens(fd, times);
    return fail(error::Error::invalid_argument("a date this computer can't keep"));
}

// The last and first moments file systems can hold, nearest first from the
// far ends: ext4's 2446-05-10, FAT's 2107-12-31 (its even seconds), an
// unsigned 32-bit count's 2106-02-07, a signed one's 2038-01-19; and a
// signed 32-bit count's 1901-12-13, 1970-01-01, FAT's 1980-01-01.
constexpr int64_t kLastMoments[] = {15'032'385'535, 4'354'819'198, 4'294'967'295, 2'147'483'647};
constexpr int64_t kFirstMoments[] = {-2'147'483'648, 0, 315'532'800};

// Sets an open file's modification time; see LocalWriter::set_modified.
Status set_modified_of(int fd, int64_t seconds) {
    const int64_t asked = std::clamp(seconds, LocalWriter::EARLIEST_DATE, LocalWriter::LATEST_DATE);
    if (asked == seconds && set_exactly(fd, seconds)) return {};
    // A date the drive can't hold: the nearest one it can, never the time
    // the copy was made.
    const auto keep = [&](int64_t nearest) {
        if (!set_exactly(fd, nearest)) return false;
        logging::info("the drive can't hold the date " + std::to_string(seconds) + " of a copy; it keeps " +
                      std::to_string(nearest));
        return true;
    };
    if (asked != seconds && keep(asked)) return {};
    if (seconds > 0) {
        for (const int64_t last : kLastMoments)
            if (last < asked && keep(last)) return {};
    } else {
        for (const int64_t first : kFirstMoments)
            if (first > asked && keep(first)) return {};
    }
    return fail(error::Error::invalid_argument("a date this computer can't keep"));
}

} // namespace

Status LocalWriter::set_modified(int64_t seconds) { return set_modified_of(fd_, seconds); }

Status set_file_modified(const std::filesystem::path& file, int64_t seconds, const struct stat* now) {
    // Most drives kept the date the part file was given: nothing to do.
    struct stat st {};
    if (now != nullptr) st = *now;
    if ((now != nullptr || qx::fs::file_layer().stat(file.c_str(), &st, false) == 0) && S_ISREG(st.st_mode)) {
        const int64_t off = static_cast<int64_t>(st.st_mtim.tv_sec) - seconds;
        if (off >= -LocalWriter::MODIFIED_SLACK && off <= LocalWriter::MODIFIED_SLACK &&
            (off < LocalWriter::MODIFIED_SLACK || st.st_mtim.tv_nsec == 0))
            return {};
    }
    int fd;
    do fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(error::Error::from_errno(errno));
    const Status set = set_modified_of(fd, seconds);
    ::close(fd);
    return set;
}

Status LocalWriter::close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(error::Error::from_errno(errno));
    return {};
}

} // namespace qx::device
