/*
 * Passes file calls to the system through a replaceable object and builds the flush operations on
 * it. The flush functions open a path, flush it and close it, asking file_layer() for the current
 * layer at each open and flush. ScopedFileLayer swaps the shared pointer that file_layer() reads
 * and puts the former one back.
 */
#include "fs/file_layer.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qx::fs {

namespace {

const FileLayer system_layer;
std::atomic<const FileLayer*> current{&system_layer};

} // namespace

int FileLayer::stat(const char* path, struct stat* st, bool follow) const {
    return follow ? ::stat(path, st) : ::lstat(path, st);
}

int FileLayer::open(const char* path, int flags, mode_t mode) const { return ::open(path, flags, mode); }

int FileLayer::mkdir(const char* path, mode_t mode) const { return ::mkdir(path, mode); }

ssize_t FileLayer::write(int fd, const void* data, size_t size) const { return ::write(fd, data, size); }

int FileLayer::futimens(int fd, const struct timespec times[2]) const { return ::futimens(fd, times); }

int FileLayer::fsync(int fd) const { return ::fsync(fd); }

int FileLayer::syncfs(int fd) const { return ::syncfs(fd); }

std::optional<uint64_t> FileLayer::free_space(const char* folder) const {
    struct statvfs st {};
    if (::statvfs(folder, &st) != 0) return std::nullopt;
    // Both factors are widened before multiplying, so the product is computed in 64 bits: 1000
    // free blocks of 4096 bytes give 4096000.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

bool FileLayer::read_only(const char* folder) const {
    struct statvfs st {};
    // A failed query leaves the flags unread and counts as writable.
    return ::statvfs(folder, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

namespace {

// Flushes an open file or folder (or, `whole`, its drive); a drive that
// offers no flush is no failure.
Status flush_open(int fd, bool whole = false) {
    for (;;) {
        if ((whole ? file_layer().syncfs(fd) : file_layer().fsync(fd)) == 0) return {};
        switch (errno) {
        case EINTR: continue;
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP: return {};
        default: return fail(error::Error::from_errno(errno));
        }
    }
}

Status flush_path(const std::filesystem::path& path, int flags, bool whole = false) {
    int fd;
    do fd = file_layer().open(path.c_str(), flags | O_RDONLY | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(error::Error::from_errno(errno));
    const Status flushed = flush_open(fd, whole);
    ::close(fd);
    // flush_open has already converted errno, so the close before this can't change the reported
    // error.
    return flushed;
}

} // namespace

Status flush_drive(const std::filesystem::path& folder) {
    // An empty path stands for the current folder, as it does for the parent of a bare file name.
    return flush_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY, true);
}

Status flush_folder(const std::filesystem::path& folder) {
    return flush_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

Status flush_to_drive(const std::filesystem::path& file) {
    // The bytes go first, so the name isn't flushed here when they couldn't be. O_NOFOLLOW makes a
    // symbolic link in the file's place an error.
    QX_CHECK(flush_path(file, O_NOFOLLOW));
    return flush_folder(file.parent_path());
}

const FileLayer& file_layer() { return *current.load(); }

// Just the address is kept, so `layer` must outlive this object. Nested ones must end in reverse
// order, or a layer already replaced would be put back.
ScopedFileLayer::ScopedFileLayer(const FileLayer& layer) : previous_(current.exchange(&layer)) {}

ScopedFileLayer::~ScopedFileLayer() { current.store(previous_); }

} // namespace qx::fs
