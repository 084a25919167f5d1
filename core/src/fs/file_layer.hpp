// The few calls a copy to this computer makes to write bytes, make its
// folders and learn what a name in a folder resolves to, behind one replaceable layer: tests put a
// drive this machine doesn't have (one that ignores letter case with a file
// number per spelling, one that accepts writes and keeps nothing, one that
// loses what was never flushed) in its place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "error/error.hpp"

namespace qx::fs {

class FileLayer {
  public:
    virtual ~FileLayer() = default;
    // stat(2) when `follow`, else lstat(2).
    virtual int stat(const char* path, struct stat* st, bool follow) const;
    // open(2).
    virtual int open(const char* path, int flags, mode_t mode) const;
    // mkdir(2).
    virtual int mkdir(const char* path, mode_t mode) const;
    // write(2).
    virtual ssize_t write(int fd, const void* data, size_t size) const;
    // futimens(2).
    virtual int futimens(int fd, const struct timespec times[2]) const;
    // fsync(2): what was written to the file, or the names in the folder,
    // reaches the drive.
    virtual int fsync(int fd) const;
    // syncfs(2): everything written to the drive the file is on reaches it.
    virtual int syncfs(int fd) const;
    // The bytes an unprivileged writer may still put in the folder's file
    // system; none when it can't be told.
    virtual std::optional<uint64_t> free_space(const char* folder) const;
    // Whether the folder's file system can only be read now (mounted so, or
    // set so by the kernel after an error); false when it can't be told.
    virtual bool read_only(const char* folder) const;
};

// Makes a file whole on its drive: its bytes, then its name in its folder,
// flushed through the layer. A copy is recorded (the import's history, the
// backup's index) and its phone original deleted only after this. A drive
// that has no flush to offer (it refuses the call as unsupported) keeps
// what it keeps; any other refusal is the converted error (a drive that
// failed gives EIO or EROFS).
Status flush_to_drive(const std::filesystem::path& file);

// Flushes everything written to the drive the folder is on, files and
// names alike: what many copies wrote is made whole at once.
Status flush_drive(const std::filesystem::path& folder);

// Flushes the names a folder holds (a file or folder just made in it).
Status flush_folder(const std::filesystem::path& folder);

// The layer in use: the system's own unless a test installed another.
const FileLayer& file_layer();

// Puts `layer` in place of the system's until destroyed. Only for tests, with
// no copy running.
class ScopedFileLayer {
  public:
    explicit ScopedFileLayer(const FileLayer& layer);
    ~ScopedFileLayer();
    ScopedFileLayer(const ScopedFileLayer&) = delete;
    ScopedFileLayer& operator=(const ScopedFileLayer&) = delete;

  private:
    const FileLayer* previous_;
};

} // namespace qx::fs
