#include "fs/file_layer.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>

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

std::optional<uint64_t> FileLayer::free_space(const char* folder) const {
    struct statvfs st {};
    if (::statvfs(folder, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

const FileLayer& file_layer() { return *current.load(); }

ScopedFileLayer::ScopedFileLayer(const FileLayer& layer) : previous_(current.exchange(&layer)) {}

ScopedFileLayer::~ScopedFileLayer() { current.store(previous_); }

} // namespace qx::fs
