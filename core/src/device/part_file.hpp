// The hidden part file a download fills beside its target, and the buffered
// writer that fills it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "device/entry.hpp"
#include "error/error.hpp"

namespace qx::device {

// The longest name part of a part file, in bytes of UTF-8.
inline constexpr size_t PART_NAME_MAX = 180;

// ".{name}.{size}-{modified}.{source}.qxpart": the entry's local name cut to at
// most 180 bytes at a character boundary, its size, its modification time (0
// when it has none) and 12 hexadecimal digits drawn from its storage id and
// phone path. A changed phone file (other size or date) gets another part
// file, and so does another phone file that merely has the same name, size
// and date (the same name in two folders of a backup or a download).
std::string part_file_name(const Entry& entry);

// The name earlier versions gave the part file, without the source:
// ".{name}.{size}-{modified}.qxpart". Such a file is never resumed from, as
// nothing tells which phone file it came from.
std::string unsourced_part_file_name(const Entry& entry);

// A local file written through a buffer of one mebibyte. Every failure is the
// converted I/O error, so a full disk is Destination "disk_full".
class LocalWriter {
  public:
    static constexpr size_t BUFFER_SIZE = 1'048'576;

    // Opens (creating it with mode 0666 before the umask) for appending when
    // `append`, else truncated. A symbolic link at the path is refused (the
    // converted ELOOP error), so the bytes never land anywhere else.
    static Result<LocalWriter> open(const std::filesystem::path& path, bool append);

    LocalWriter(LocalWriter&& other) noexcept;
    LocalWriter& operator=(LocalWriter&& other) = delete;
    LocalWriter(const LocalWriter&) = delete;
    ~LocalWriter();

    Status write(std::span<const uint8_t> bytes);
    Status flush();
    // Forces the written bytes to the disk.
    Status sync();
    // The dates a file is given: 1601-01-01 to 9999-12-31, in seconds since
    // the Unix epoch.
    static constexpr int64_t EARLIEST_DATE = -11'644'473'600;
    static constexpr int64_t LATEST_DATE = 253'402'300'799;
    // How far, in seconds, the time a file system keeps may be from the one
    // it was given (a FAT drive keeps even seconds).
    static constexpr int64_t MODIFIED_SLACK = 2;

    // Sets the modification time (seconds since the Unix epoch), leaving the
    // access time alone. A date outside the range above, or one the file
    // system keeps further off than MODIFIED_SLACK, fails and leaves the
    // file's own time.
    Status set_modified(int64_t seconds);
    // Closes the file; the buffer must have been flushed.
    Status close();

  private:
    explicit LocalWriter(int fd) : fd_(fd) {}
    Status write_all(const uint8_t* data, size_t size);

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// Gives a closed local file its modification time as LocalWriter::set_modified
// does, unless it holds that time already. A drive may give a renamed file
// the time of the rename (a FAT drive mounted through FUSE): a copy's final
// file is dated again once it has its name.
Status set_file_modified(const std::filesystem::path& file, int64_t seconds);

} // namespace qx::device
