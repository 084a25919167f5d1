// Copying local files and folders into a folder of the phone: the upload plan,
// the source that streams a local file into SendObject, and the storage rules
// checked before a file is sent. The loop itself is device::Device::upload_many.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ptp/datasets.hpp"
#include "session/data.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"

namespace qx::device {

// One regular file to send: its local path, the folder below the upload's
// destination it goes into ("" for a file given directly, else "Trip/Day 1"),
// and its size when planned.
struct UploadFile {
    std::filesystem::path path;
    std::string relative;
    uint64_t size = 0;

    bool operator==(const UploadFile&) const = default;
};

// Appends `relative` to `folders`, then every entry of the local folder in byte
// order of the names: regular files to `files`, folders recursively (with
// "relative/name"); local bookkeeping files, links and anything unreadable are
// left out. Only a folder that cannot be listed is an error.
Status plan_local_dir(const std::filesystem::path& folder, const std::string& relative, std::vector<UploadFile>& files,
                      std::vector<std::string>& folders);

// The refusal, if any, of a storage for a file of `size` bytes: a read-only
// storage, too little free space (0 counts as unknown; `freed` is what deleting
// the file being replaced gives back), or a file of 4 GiB or more for a small
// removable card (FAT32).
std::optional<error::Error> storage_refusal(const ptp::datasets::StorageInfo& info, uint64_t size, uint64_t freed);

// Streams a local file into a data phase through a one-mebibyte read buffer,
// counting every byte in the tracker. Offers the planned length.
class FileSource final : public session::DataSource {
  public:
    static constexpr size_t BUFFER_SIZE = 1'048'576;

    static Result<FileSource> open(const std::filesystem::path& path, uint64_t len, const transfer::Control& control,
                                   transfer::Tracker& tracker);

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    FileSource(const FileSource&) = delete;
    ~FileSource() override;

    uint64_t len() const override { return len_; }
    Result<size_t> read(std::span<uint8_t> buffer) override;

    // Whether the file holds bytes beyond those read so far (it grew while it
    // was sent).
    Result<bool> has_more();

    // Whether the file changed since it was opened: its size, modification or
    // change time, or the file its path now names (a rename put another one
    // there). A program that rewrites bytes in place keeps the size but not
    // the times.
    Result<bool> changed(const std::filesystem::path& path) const;

    // The marks of a file: where it lives, its size and its times.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t mtime_ns = 0;
        int64_t ctime_ns = 0;
        bool operator==(const Identity&) const = default;
    };
    // The file's marks as it was opened.
    const Identity& opened() const { return opened_; }
    // The marks of the file at `path` now (links followed); none when it
    // can't be read.
    static std::optional<Identity> identity(const std::filesystem::path& path);

  private:
    FileSource(int fd, uint64_t len, const transfer::Control& control, transfer::Tracker& tracker, Identity opened)
        : fd_(fd), len_(len), control_(control), tracker_(tracker), opened_(opened) {}
    Result<size_t> read_file(uint8_t* into, size_t size);

    int fd_ = -1;
    uint64_t len_;
    const transfer::Control& control_;
    transfer::Tracker& tracker_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0; // the first unread byte in buffer_
    Identity opened_;
};

// Forgets what this process noted in memory of its sends that have not
// ended, as a process that is killed in the middle of one loses it: only the
// notes of a journal are left (see TransferOptions::journal). For tests.
void forget_unended_sends();

} // namespace qx::device
