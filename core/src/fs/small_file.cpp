#include "fs/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qx::fs {

using error::Error;

namespace {

SmallFile small_file_damaged(std::string problem) {
    SmallFile out;
    out.outcome = SmallFile::Outcome::Damaged;
    out.problem = std::move(problem);
    return out;
}

std::string small_file_too_large(uint64_t limit) {
    return "larger than " + std::to_string(limit / (1024 * 1024)) + " MB";
}

constexpr const char* SMALL_FILE_NOT_REGULAR = "not a regular file";

} // namespace

Result<SmallFile> read_small_file(const std::filesystem::path& path, uint64_t limit) {
    // Looked at before it is opened: opening a pipe or a device may block or
    // act on the device.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        if (errno == ENOENT) return SmallFile{};
        return fail(Error::from_errno(errno));
    }
    // A folder in its place reads as it always did: the system's own error.
    if (S_ISDIR(before.st_mode)) return fail(Error::from_errno(EISDIR));
    if (!S_ISREG(before.st_mode)) return small_file_damaged(SMALL_FILE_NOT_REGULAR);
    if (static_cast<uint64_t>(before.st_size) > limit) return small_file_damaged(small_file_too_large(limit));

    // Without blocking, in case something else took its place meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return SmallFile{};
        return fail(Error::from_errno(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return fail(Error::from_errno(errno));
    if (!S_ISREG(opened.st_mode)) return small_file_damaged(SMALL_FILE_NOT_REGULAR);

    SmallFile out;
    out.outcome = SmallFile::Outcome::Read;
    if (opened.st_size > 0) out.text.reserve(static_cast<size_t>(std::min<uint64_t>(opened.st_size, limit)));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the limit, too.
        if (out.text.size() + static_cast<size_t>(n) > limit) return small_file_damaged(small_file_too_large(limit));
        out.text.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace qx::fs
