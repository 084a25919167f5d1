// Copying files from the phone: the sinks that write a data phase into a part
// file, and the keep-both name shared with uploads. The loops themselves are
// members of device::Device (device.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "device/part_file.hpp"
#include "session/data.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"

namespace qx::device {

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

  protected:
    Status append(std::span<const uint8_t> bytes);

    LocalWriter& writer_;
    const transfer::Control& control_;
    transfer::Tracker& tracker_;
    uint64_t received_ = 0;
    uint64_t limit_ = UINT64_MAX;
    bool overran_ = false;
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

// The local files one job has written, known by their file (device and inode)
// rather than by name, so that a name the job reaches twice (two phone files of
// one name, or names that differ only in letter case on a disk that ignores
// it) is recognised however it is spelled.
class JobFiles {
  public:
    void add(const std::filesystem::path& file);
    bool holds(const std::filesystem::path& file) const;

  private:
    std::set<std::pair<uint64_t, uint64_t>> files_;
};

// A free name for a copy beside a taken one: the name itself when it is free,
// else "stem n.ext" for n = 2, 3, … (photo.jpg gives photo 2.jpg, archive.tar.gz
// gives archive.tar 2.gz, .profile gives .profile 2). The stem of a numbered
// name is shortened where the whole would pass `max` bytes.
std::string keep_both_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           size_t max = std::string::npos);

} // namespace qx::device
