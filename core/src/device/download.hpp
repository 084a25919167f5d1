// Copying files from the phone: the sinks that write a data phase into a part
// file, and the keep-both name shared with uploads. The loops themselves are
// members of device::Device (device.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "device/part_file.hpp"
#include "session/data.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"
#include "transfer/report.hpp"

namespace qx::device {

// The failure of a copy whose phone file changed while it was read: the copy
// was never called one, and a delete after it never happened.
error::Error changed_on_phone(const Entry& entry);

// A phone file whose bytes are all in its part file, checked against the
// phone, with its closing steps still to run: the part file closed with the
// phone's date and checked on the disk, given its final name, the phone's
// copy deleted where the copy was asked to, the copy made known to the job's
// files. Only the phone's copy deleted asks the phone anything, so a loop
// runs these steps while the next file crosses the bus. The options, the
// control and the job's files the read was given must outlive it. Dropped
// without being closed, it leaves the part file for a later copy to resume.
class ReadFile {
  public:
    using Steps = std::move_only_function<Result<transfer::FileResult>()>;

    // A file the read left nothing to close of (skipped).
    explicit ReadFile(transfer::FileResult done) : done_(std::move(done)) {}
    explicit ReadFile(Steps steps) : steps_(std::move(steps)) {}
    ReadFile(ReadFile&&) noexcept = default;
    ReadFile& operator=(ReadFile&&) noexcept = default;

    // Runs the closing steps, once: what became of the file, or the error of
    // the step that failed (the file is then no copy).
    Result<transfer::FileResult> close();

  private:
    std::optional<transfer::FileResult> done_;
    Steps steps_;
    bool closed_ = false;
};

// Writes a data phase into the part file, counting every byte in the tracker.
class FileSink : public session::DataSink {
  public:
    FileSink(LocalWriter& writer, const transfer::Control& control, transfer::Tracker& tracker)
        : writer_(writer), control_(control), tracker_(tracker) {}

    Status data(std::span<const uint8_t> bytes) override;

    uint64_t received() const { return received_; }

    // Refuses (with a protocol error) any byte past the first `limit`.
    void limit_to(uint64_t limit) { limit_ = limit; }
    // Whether the data passed the limit.
    bool overran() const { return overran_; }

    // After a local write fails (a full disk), the rest of the data phase is
    // read and dropped, up to `bytes` of it: the transaction ends as the
    // phone meant it to, where a cancelled one may cost the link on some
    // phones. Beyond that, the write's failure ends the phase.
    void drain_after_write_failure(uint64_t bytes) { drain_limit_ = bytes; }
    // The local write that failed, whether or not the phase went on.
    const std::optional<error::Error>& write_failure() const { return write_failure_; }

  protected:
    Status append(std::span<const uint8_t> bytes);

    LocalWriter& writer_;
    const transfer::Control& control_;
    transfer::Tracker& tracker_;
    uint64_t received_ = 0;
    uint64_t limit_ = UINT64_MAX;
    bool overran_ = false;
    uint64_t drain_limit_ = 0;
    uint64_t drained_ = 0;
    std::optional<error::Error> write_failure_;
};

// A whole-object read that continues a partial download: throws away the first
// `skip` bytes (already in the part file) and writes the rest.
class SkipSink final : public FileSink {
  public:
    SkipSink(LocalWriter& writer, const transfer::Control& control, transfer::Tracker& tracker, uint64_t skip)
        : FileSink(writer, control, tracker), skip_(skip) {}

    Status data(std::span<const uint8_t> bytes) override;

  private:
    uint64_t skip_;
};

// The local files a copy has written, for the rule that a copy never replaces
// its own file, nor any file whose phone original a copy deleted. A file is
// known by its file number (device and inode) and by its name in its folder,
// folded to lower case and normalised where the folder ignores letter case (a
// drive mounted through FUSE may give each spelling of one name its own
// number); either must match, and the file must still have the size and date
// it was written with.
//
// Jobs that carry the same copy name (the jobs one copy of the user's was
// split into) share what they wrote; files whose phone original was deleted
// are known to every job until the program ends. A job may ask and tell from
// two threads at once (a file's closing steps run beside the next file's
// read).
class JobFiles {
  public:
    explicit JobFiles(std::string copy = {}) : copy_(std::move(copy)) {}

    void add(const std::filesystem::path& file, bool phone_original_deleted = false);
    // Whether the file is one this copy wrote, or one whose phone original
    // any copy deleted.
    bool holds(const std::filesystem::path& file) const;
    // Whether the file is one this copy wrote.
    bool wrote(const std::filesystem::path& file) const;

    // Notes what this copy made of a phone file (a skipped file made
    // nothing). A job of the same copy that meets the same phone file again
    // (sent again after the phone came back, whose handles may be new)
    // learns from it that the file is copied already.
    void copied(const Entry& entry, const transfer::FileResult& result);
    // What a job of this copy made of the phone file before: the phone file
    // at the same path with the same size and date, and the file the job
    // wrote still there as written (same file, size and date). None
    // otherwise: the file is copied by the job's same-name rule, as any other.
    std::optional<transfer::FileResult> earlier(const Entry& entry) const;

    // Whether the folder treats names that differ only in letter case as one
    // (asked of the folder once per job: a probe file is made and looked up
    // under another spelling).
    bool ignores_case(const std::filesystem::path& folder) const;

    // The name as a folder that ignores letter case compares it.
    static std::string folded(std::string_view name);

    // One written file as it was when written.
    struct Record {
        uint64_t dev = 0;
        uint64_t ino = 0;
        uint64_t folder_dev = 0;
        uint64_t folder_ino = 0;
        std::string name;
        std::string folded;
        int64_t size = 0;
        int64_t mtime_s = 0;
        int64_t mtime_ns = 0;
    };

    // Records found by their file number or by their folder.
    class Records {
      public:
        void add(Record r);
        // Any record of the file, or of its folder and folded name, for
        // which `match` holds.
        bool any(const struct stat& file, const struct stat& folder, const std::string& folded_name,
                 const std::function<bool(const Record&)>& match) const;

      private:
        std::vector<Record> all_;
        std::multimap<std::pair<uint64_t, uint64_t>, size_t> by_file_;
        std::multimap<std::tuple<uint64_t, uint64_t, std::string>, size_t> by_name_;
    };

    // A phone file a copy made a file of.
    struct Made {
        Record file;
        uint64_t size = 0;
        std::optional<int64_t> modified;
        transfer::FileResult result;
    };
    using MadeOf = std::map<std::pair<uint32_t, std::string>, Made>;

  private:
    bool knows(const std::filesystem::path& file, bool with_deleted) const;
    static bool matches(const Record& r, const struct stat& file, const struct stat& folder, const std::string& name,
                        const std::string& folded_name, bool folds);

    std::string copy_;
    Records own_;
    MadeOf own_made_;
    // The file added last, as it was then: the copy that wrote it notes it
    // next (copied), with nothing done to it in between.
    std::optional<std::pair<std::filesystem::path, Record>> last_added_;
    mutable std::map<std::pair<uint64_t, uint64_t>, bool> folds_;
    // Held by every member that reads or changes the above.
    mutable std::recursive_mutex mutex_;
};

// When `error` (from making a file named `name` in `folder`) is a drive
// refusing the name rather than a missing folder: the sentence that the
// drive doesn't accept the name, naming the characters it can't hold.
std::optional<error::Error> refused_name(const error::Error& error, const std::filesystem::path& folder,
                                         std::string_view name);

// A free name for a copy beside a taken one: the name itself when it is free,
// else "stem n.ext" for n = 2, 3, … (photo.jpg gives photo 2.jpg, archive.tar.gz
// gives archive.tar 2.gz, .profile gives .profile 2). The stem of a numbered
// name is shortened where the whole would pass `max` bytes.
std::string keep_both_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           size_t max = std::string::npos);

} // namespace qx::device
