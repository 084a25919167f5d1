// A copied file's closing steps (its date, its final name, its record) run
// while the next file crosses the bus, on every road that copies from the
// phone: the download job, the import and the backup; and the flush of the
// drive before copies are recorded runs while the next files cross it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/run.hpp"
#include "download_support_test.hpp"
#include "fs/file_layer.hpp"
#include "import/media.hpp"
#include "ptp/codes.hpp"

namespace qx::testing {
namespace {

namespace fs = std::filesystem;
namespace op = ptp::codes::op;

bool reads_bytes(uint16_t code) {
    return code == op::GET_OBJECT || code == op::GET_PARTIAL_OBJECT || code == op::GET_PARTIAL_OBJECT_64;
}

// A drive on which the first copied file's date, set as the file closes, waits
// until the phone is asked for another file's bytes (or a generous bound
// passes): a copy that closes each file before it reads the next never gets
// there.
class DateWaitsForNextRead : public qx::fs::FileLayer {
  public:
    // Notes the phone asked for an object's bytes.
    void asked(uint32_t handle) {
        std::lock_guard lock(mutex_);
        if (!first_read_) first_read_ = handle;
        if (handle != *first_read_) next_read_ = true;
        changed_.notify_all();
    }

    int futimens(int fd, const struct timespec times[2]) const override {
        {
            std::unique_lock lock(mutex_);
            if (!held_) {
                held_ = true;
                changed_.wait_for(lock, std::chrono::seconds(10), [&] { return next_read_; });
                next_read_while_held_ = next_read_;
            }
        }
        return FileLayer::futimens(fd, times);
    }

    bool next_read_while_held() const {
        std::lock_guard lock(mutex_);
        return next_read_while_held_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<uint32_t> first_read_;
    bool next_read_ = false;
    mutable bool held_ = false;
    mutable bool next_read_while_held_ = false;
};

// A drive whose first flush of the whole drive (syncfs) waits until the phone
// is asked for the bytes of two more files than it had been when the flush
// began, or of all `files` (or a generous bound passes): a copy that waits for
// the flush before it reads the file after next never gets there.
class FlushWaitsForReads : public qx::fs::FileLayer {
  public:
    explicit FlushWaitsForReads(size_t files) : files_(files) {}

    // Notes the phone asked for an object's bytes.
    void asked(uint32_t handle) {
        std::lock_guard lock(mutex_);
        if (read_.insert(handle).second) changed_.notify_all();
    }

    int syncfs(int fd) const override {
        {
            std::unique_lock lock(mutex_);
            if (!held_) {
                held_ = true;
                const size_t enough = std::min(read_.size() + 2, files_);
                changed_.wait_for(lock, std::chrono::seconds(10), [&] { return read_.size() >= enough; });
                reads_while_held_ = read_.size() >= enough;
            }
        }
        return FileLayer::syncfs(fd);
    }

    bool reads_while_held() const {
        std::lock_guard lock(mutex_);
        return reads_while_held_;
    }

  private:
    const size_t files_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<uint32_t> read_;
    mutable bool held_ = false;
    mutable bool reads_while_held_ = false;
};

struct Road {
    const char* name;
    // Copies the camera folder of the fixture's phone into `into`; the paths
    // of the phone files copied, in the order told.
    std::function<Result<std::vector<std::string>>(PhoneFixture&, const fs::path& into)> copy;
};

std::vector<std::string> sources_of(const transfer::TransferReport& report) {
    std::vector<std::string> out;
    for (const auto& f : report.files) out.push_back(f.source);
    return out;
}

const Road kRoads[] = {
    {"download job",
     [](PhoneFixture& p, const fs::path& into) -> Result<std::vector<std::string>> {
         auto report = p.device->download_entries({p.entry("/DCIM/Camera")}, into, transfer::TransferOptions{},
                                                  transfer::Control::create(), [](const transfer::Progress&) {});
         if (!report) return fail(std::move(report.error()));
         return sources_of(*report);
     }},
    {"import",
     [](PhoneFixture& p, const fs::path& into) -> Result<std::vector<std::string>> {
         auto result = import::import_new(*p.device, into / "imports.json", into / "Photos", import::ImportOptions{},
                                          transfer::Control::create(), nullptr);
         if (!result) return fail(std::move(result.error()));
         return sources_of(result->transfer);
     }},
    {"backup",
     [](PhoneFixture& p, const fs::path& into) -> Result<std::vector<std::string>> {
         auto result =
             backup::backup(*p.device, into / "Backup", backup::BackupOptions{}, transfer::Control::create(), nullptr);
         if (!result) return fail(std::move(result.error()));
         return sources_of(result->transfer);
     }},
};

TEST(ClosingBesideRead, TheNextFileIsReadWhileTheOneBeforeCloses) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        PhoneFixture p;
        const std::vector<std::string> photos{"/DCIM/Camera/IMG_1.jpg", "/DCIM/Camera/IMG_2.jpg",
                                              "/DCIM/Camera/IMG_3.jpg"};
        for (size_t i = 0; i < photos.size(); ++i) p.add(photos[i], Bytes(3000 + i, static_cast<uint8_t>(i + 1)));
        DateWaitsForNextRead drive;
        p.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
            if (reads_bytes(c.code) && !c.params.empty()) drive.asked(c.params[0]);
            return std::nullopt;
        };
        p.open();
        TempDir dir;

        Result<std::vector<std::string>> copied = [&] {
            qx::fs::ScopedFileLayer layer(drive);
            return road.copy(p, dir.path());
        }();

        EXPECT_TRUE(drive.next_read_while_held());
        ASSERT_TRUE(copied.has_value()) << copied.error().message();
        // Every file is told, whole, in the order of the files.
        EXPECT_EQ(*copied, photos);
    }
}

// The roads that flush the drive before they record a copy (the import's
// history, the backup's file index) flush it beside the next reads: the bus
// never waits for the drive.
TEST(ClosingBesideRead, TheDriveIsFlushedWhileTheNextFilesAreRead) {
    for (const Road& road : kRoads) {
        if (std::string(road.name) == "download job") continue; // it records nothing
        SCOPED_TRACE(road.name);
        PhoneFixture p;
        std::vector<std::string> photos;
        for (int i = 1; i <= 30; ++i) {
            photos.push_back("/DCIM/Camera/IMG_" + std::to_string(100 + i) + ".jpg");
            p.add(photos.back(), Bytes(3000 + i, static_cast<uint8_t>(i)));
        }
        FlushWaitsForReads drive(photos.size());
        p.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
            if (reads_bytes(c.code) && !c.params.empty()) drive.asked(c.params[0]);
            return std::nullopt;
        };
        p.open();
        TempDir dir;

        Result<std::vector<std::string>> copied = [&] {
            qx::fs::ScopedFileLayer layer(drive);
            return road.copy(p, dir.path());
        }();

        EXPECT_TRUE(drive.reads_while_held());
        ASSERT_TRUE(copied.has_value()) << copied.error().message();
        EXPECT_EQ(*copied, photos);
    }
}

} // namespace
} // namespace qx::testing
