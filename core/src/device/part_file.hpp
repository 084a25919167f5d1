// The hidden part file a download fills beside its target, and the buffered
// writer that fills it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// The part file one download fills, held by that download alone for as long as
// this lives (an exclusive lock on the file). When another download holds the
// part file of the same name (the same phone file copied into the same folder
// by two jobs at once), this one gets a spare of its own beside it,
// ".{name}.{size}-{modified}.{source}.{pid}-{n}.qxpart", which nothing resumes
// from and which goes when the download fails.
class PartClaim {
  public:
    static Result<PartClaim> claim(const std::filesystem::path& part);

    PartClaim(PartClaim&& other) noexcept;
    PartClaim& operator=(PartClaim&&) = delete;
    PartClaim(const PartClaim&) = delete;
    ~PartClaim();

    const std::filesystem::path& path() const { return path_; }
    // Whether this is a spare rather than the part file of the usual name.
    bool spare() const { return spare_; }
    // The part file's length as it was claimed; none when it is no regular file.
    std::optional<uint64_t> length() const { return length_; }

  private:
    PartClaim(int fd, std::filesystem::path path, bool spare, std::optional<uint64_t> length)
        : fd_(fd), path_(std::move(path)), spare_(spare), length_(length) {}

    int fd_ = -1;
    std::filesystem::path path_;
    bool spare_ = false;
    std::optional<uint64_t> length_;
};

// Removes a part file that no download holds now.
void remove_unclaimed_part(const std::filesystem::path& part);

// A file as its folder names it: device and inode number.
struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// The file a name stands for now (not following a link), if any.
std::optional<FileId> file_id(const std::filesystem::path& path);

// The last step of a download: the finished part file takes the name `target`
// in one step, and never replaces a file other than `replacing`, the one the
// same-name policy decided to replace (none: no file is replaced). False, with
// the part file left as it was, when the name is taken by any other file.
// Where a file system has no rename that refuses to replace, a second name
// (link) and the removal of the first do the same; where it has neither, the
// name is looked at just before the rename.
// `replaceable`, when given, is asked once more about the file that would be
// replaced (under the name it has at that moment): false keeps it.
Result<bool> move_into_place(const std::filesystem::path& part, const std::filesystem::path& target,
                             const std::optional<FileId>& replacing,
                             const std::function<bool(const std::filesystem::path&)>& replaceable = nullptr);

// A local file written through a buffer of one mebibyte, which gathers small
// pieces; large ones are written as they come. Every failure is the
// converted I/O error, so a full disk is Destination "disk_full".
class LocalWriter {
  public:
    static constexpr size_t BUFFER_SIZE = 1'048'576;
    // Pieces of at least this many bytes are written as they come, unbuffered.
    static constexpr size_t DIRECT_SIZE = 65'536;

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
    // Flushes the buffer, forces the file's bytes to the disk, and only then
    // notes on the file how many of them the disk holds for sure
    // (flushed_length). A drive that can't keep the note keeps none.
    Status seal();
    // Cuts the file to `length` bytes (the next bytes are written there).
    Status cut(uint64_t length);
    // Removes the note of seal: the file is about to take its final name.
    void drop_seal();
    // The dates a file is given: 1601-01-01 to 9999-12-31, in seconds since
    // the Unix epoch.
    static constexpr int64_t EARLIEST_DATE = -11'644'473'600;
    static constexpr int64_t LATEST_DATE = 253'402'300'799;
    // How far, in seconds, the time a file system keeps may be from the one
    // it was given (a FAT drive keeps even seconds).
    static constexpr int64_t MODIFIED_SLACK = 2;

    // Sets the modification time (seconds since the Unix epoch), leaving the
    // access time alone. A date outside the range above, or one the file
    // system keeps further off than MODIFIED_SLACK, gives way to the nearest
    // the file system holds (the range's end, then the last or first moment
    // of common file systems); only when none holds does it fail and leave
    // the file's own time.
    Status set_modified(int64_t seconds);
    // Closes the file; the buffer must have been flushed.
    Status close();

  private:
    explicit LocalWriter(int fd) : fd_(fd) {}
    Status write_all(const uint8_t* data, size_t size);

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// How many of a part file's first bytes were on the disk for sure when it was
// last left (LocalWriter::seal), as the note on it tells; none without a
// note. Bytes past them may be what a drive that failed, or lost its power,
// left of writes it never finished: zeros, or the bytes of another file.
std::optional<uint64_t> flushed_length(const std::filesystem::path& part);

// Whether a local file (as stat tells it) is what a drive that failed left of
// a copy of a phone file of `size` bytes dated `modified`: fewer bytes, and
// none at all or the phone's date, which the copy gave it. A file of the
// user's own (an edit saved since) has a date of its own.
bool cut_copy(const struct stat& local, uint64_t size, std::optional<int64_t> modified);

// Gives a closed local file its modification time as LocalWriter::set_modified
// does, unless it holds that time already. A drive may give a renamed file
// the time of the rename (a FAT drive mounted through FUSE): a copy's final
// file is dated again once it has its name. `now`, when given, is what the
// file's stat (not followed through a link) told a moment ago.
Status set_file_modified(const std::filesystem::path& file, int64_t seconds, const struct stat* now = nullptr);

} // namespace qx::device
