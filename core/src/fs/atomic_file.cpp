/*
 * Replaces a file's content by filling a temporary file and renaming it over the target, with
 * helpers to read files and make folders. Both writers follow one path: open the temporary file,
 * write, flush if asked, close, rename, then flush the folder. The rename comes after a successful
 * close, so a write that fails midway leaves the target's name untouched. write_atomic picks a
 * fresh temporary name and removes it on failure, while write_via uses the caller's.
 */
#include "fs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace qx::fs {

using error::Error;

namespace {

// Closes the descriptor it holds when it goes.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports a failure (a delayed write error shows here).
    Status close() {
        int fd = fd_;
        // Given up before the close, so the destructor won't close the same number again, even
        // when this close fails.
        fd_ = -1;
        // An interrupted close counts as done: Linux has released the descriptor by then, and a
        // second close could hit one that another thread just opened.
        if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
        return {};
    }

  private:
    int fd_;
};

void sync_folder(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    // A bare name such as "state" has an empty parent path, which open would refuse.
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened; a folder that cannot be flushed changes nothing about it.
    (void)::fsync(fd);
    ::close(fd);
}

Status fill(Fd& fd, std::string_view bytes, Sync sync) {
    QX_CHECK(write_all(fd.get(), bytes));
    if (sync == Sync::Flush) QX_CHECK(sync_file(fd.get()));
    return fd.close();
}

Status rename_over(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(Error::from_errno(errno));
    return {};
}

// The process id separates running processes, the counter separates calls within one, and the
// random part helps against files left by an earlier process with the same id. A result looks like
// "4711-0-83920174".
std::string unique_suffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(rng() % 1000000000);
}

} // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        // Without this, a write that takes nothing and reports no error would loop for ever.
        if (n == 0) return fail(Error::from_errno(EIO));
        // After a short write of 4 out of 10 bytes, the next round offers the remaining 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return fail(Error::from_errno(errno));
    }
    return {};
}

Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Sync sync, unsigned mode) {
    const std::filesystem::path dir = target.parent_path();
    // For "a/state.json" the temporary file is "a/.state.json.<suffix>.tmp". It shares the
    // target's folder because rename can't cross file systems.
    const std::string base = "." + target.filename().string() + ".";
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temp = dir / (base + unique_suffix() + ".tmp");
        int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (raw < 0) {
            // Just a taken name is worth another try. Attempts 0 to 99 go on to a new suffix, and
            // the 101st failure is returned.
            if (errno == EEXIST && attempt < 100) continue;
            return fail(Error::from_errno(errno));
        }
        Fd fd(raw);
        Status done = fill(fd, bytes, sync);
        if (done) done = rename_over(temp, target);
        if (!done) {
            ::unlink(temp.c_str());
            return done;
        }
        if (sync == Sync::Flush) sync_folder(target);
        return {};
    }
}

Status write_via(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes,
                 Sync sync) {
    int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (raw < 0) return fail(Error::from_errno(errno));
    Fd fd(raw);
    QX_CHECK(fill(fd, bytes, sync));
    QX_CHECK(rename_over(temp, target));
    if (sync == Sync::Flush) sync_folder(target);
    return {};
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
    std::filesystem::path out = path;
    // The last extension alone is replaced: "a.tar.gz" with "tmp" gives "a.tar.tmp".
    out.replace_extension(std::filesystem::path("." + std::string(extension)));
    return out;
}

Status create_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(Error::from(ec));
    return {};
}

Result<std::optional<std::string>> read_if_exists(const std::filesystem::path& path) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        // A missing file gives no string at all, whereas an empty file gives an empty one.
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(Error::from_errno(errno));
    }
    Fd fd(raw);
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return std::optional<std::string>(std::move(out));
}

} // namespace qx::fs
