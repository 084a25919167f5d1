// A part file that a failed drive left: the drive kept its length, and the
// last bytes written to it, but zeroed bytes in its middle that were never
// flushed. Every road that resumes a part file (a copy to this computer, an
// import, a backup) ends with the phone's bytes; a part file left when a
// copy stopped cleanly has its bytes on the disk for sure, and is resumed
// after a look at its last piece alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "backup_run_support_test.hpp"
#include "device/part_file.hpp"
#include "fixtures/aborting_drive.hpp"
#include "fs/file_layer.hpp"
#include "import/history.hpp"
#include "import/media.hpp"

namespace qx::testing {
namespace {

constexpr size_t CLIP_SIZE = size_t{4} << 20;
constexpr uint64_t PIECE = 64 * 1024;
constexpr int64_t CLIP_DATE = 1710460800;

// A drive whose journal aborts in the middle of a write, as an ext4 drive
// mounted to turn read-only on errors does: the write that passes
// `fail_after` bytes fails with EIO, and every write, flush or open for
// writing after it with EROFS. `remount` then leaves what a repair and a new
// mount may find: every name, size and date stays, and the bytes a file got
// since it was last flushed read as zeros in their middle, their last 64 KiB
// kept.
class HalfKeptDrive : public qx::testing::AbortingDrive {
  public:
    explicit HalfKeptDrive(uint64_t fail_after) : AbortingDrive(fail_after, Aborts::AtAWrite, true) {}

    // What the repair leaves below `root`; the number of files it zeroed
    // bytes of. The drive works again afterwards.
    int remount(const fs::path& root) {
        std::lock_guard lock(mutex_);
        int zeroed = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto it = flushed_.find({st.st_dev, st.st_ino});
            if (it == flushed_.end()) continue;
            const uint64_t size = uint64_t(st.st_size);
            const uint64_t from = it->second + (size - std::min(size, it->second)) / 4;
            if (size < PIECE || from >= size - PIECE) continue;
            Bytes bytes = read_local(e.path());
            std::fill(bytes.begin() + ptrdiff_t(from), bytes.end() - ptrdiff_t(PIECE), uint8_t{0});
            write_local(e.path(), bytes);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
            zeroed += 1;
        }
        flushed_.clear();
        recover();
        return zeroed;
    }

  private:
    void wrote(const struct stat& st) const override { flushed_.try_emplace({st.st_dev, st.st_ino}, 0); }
    bool flushing(int fd) const override {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) flushed_[{st.st_dev, st.st_ino}] = uint64_t(st.st_size);
        return true;
    }
    void flushed_drive() const override { flushed_.clear(); }

    // Each file written to, and how many of its bytes were flushed.
    mutable std::map<std::pair<dev_t, ino_t>, uint64_t> flushed_;
};

// The part files below `root`.
std::vector<fs::path> part_files(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".qxpart") out.push_back(e.path());
    return out;
}

struct PartResume : BackupFixture {
    const Bytes clip = fill(CLIP_SIZE, 5);

    // Runs `first` on a drive that fails in the middle of the clip, then
    // repairs the drive below `root`: a part file of the clip is left, zeroed
    // in its middle.
    template <typename F> void fail_mid_clip(const fs::path& root, F first) {
        HalfKeptDrive drive(CLIP_SIZE / 2 + CLIP_SIZE / 8);
        {
            qx::fs::ScopedFileLayer layer(drive);
            first();
        }
        ASSERT_TRUE(drive.failed());
        ASSERT_EQ(drive.remount(root), 1);
        const std::vector<fs::path> parts = part_files(root);
        ASSERT_EQ(parts.size(), 1u);
        const Bytes kept = read_local(parts[0]);
        ASSERT_GT(kept.size(), 2 * PIECE);
        // Its last piece holds the phone's bytes, its middle does not.
        EXPECT_TRUE(
            std::equal(kept.end() - ptrdiff_t(PIECE), kept.end(), clip.begin() + ptrdiff_t(kept.size() - PIECE)));
        EXPECT_NE(kept, Bytes(clip.begin(), clip.begin() + ptrdiff_t(kept.size())));
    }
};

TEST_F(PartResume, ACopyToThisComputerEndsWithThePhonesBytes) {
    add("/Movies/clip.mp4", clip, CLIP_DATE);
    open();
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fail_mid_clip(out, [&] {
        auto r = device->download_entries({entry("/Movies/clip.mp4")}, out, {}, control, nullptr);
        EXPECT_FALSE(r && r->failed.empty());
    });
    auto r = device->download_entries({entry("/Movies/clip.mp4")}, out, {}, control, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->failed.empty());
    EXPECT_EQ(read_local(out / "clip.mp4"), clip);
    EXPECT_TRUE(part_files(out).empty());
}

TEST_F(PartResume, AnImportEndsWithThePhonesBytes) {
    add("/DCIM/Camera/VID_0001.mp4", clip, CLIP_DATE);
    open();
    const fs::path state = dir / "data" / "imports.json";
    const fs::path out = dir / "Imported";
    fs::create_directories(out);
    fail_mid_clip(out, [&] {
        auto r = import::import_new(*device, state, out, {}, control, nullptr);
        EXPECT_FALSE(r && r->transfer.failed.empty());
    });
    device->invalidate_all();
    auto r = import::import_new(*device, state, out, {}, control, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->transfer.failed.empty());
    EXPECT_EQ(read_local(out / "VID_0001.mp4"), clip);
    EXPECT_TRUE(part_files(out).empty());
}

TEST_F(PartResume, ABackupEndsWithThePhonesBytes) {
    add("/Movies/clip.mp4", clip, CLIP_DATE);
    open();
    fs::create_directories(folder);
    fail_mid_clip(folder, [&] { EXPECT_FALSE(run()); });
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->transfer.failed.empty());
    EXPECT_EQ(read_local(local("Internal storage/Movies/clip.mp4")), clip);
    EXPECT_TRUE(part_files(folder).empty());
}

// A copy stopped cleanly (cancelled, the phone gone) leaves its part file
// flushed: the next copy reads back from the phone only its last piece
// before going on where it ended. The same part file with its middle zeroed
// since is read back whole, and the copy goes on from its first zero.
TEST_F(PartResume, APartFileLeftCleanlyIsReadBackOnlyInItsLastPiece) {
    add("/Movies/clip.mp4", clip, CLIP_DATE);
    open();
    for (const bool zeroed_since : {false, true}) {
        SCOPED_TRACE(zeroed_since ? "zeroed since" : "as left");
        const fs::path out = dir / (zeroed_since ? "zeroed" : "left");
        fs::create_directories(out);
        transfer::TransferOptions options;
        options.chunk_size = 256 * 1024;
        {
            transfer::Control stop;
            transfer::Tracker tracker([&](const transfer::Progress& p) {
                if (p.bytes_done >= CLIP_SIZE / 2) stop.cancel->store(true);
            });
            tracker.progress.bytes_total = CLIP_SIZE;
            auto r = device->download_file(entry("/Movies/clip.mp4"), out, options, stop, tracker);
            ASSERT_FALSE(r);
        }
        const std::vector<fs::path> parts = part_files(out);
        ASSERT_EQ(parts.size(), 1u);
        const uint64_t left = fs::file_size(parts[0]);
        ASSERT_GT(left, 2 * PIECE);
        ASSERT_LT(left, CLIP_SIZE);
        uint64_t first_zero = left;
        if (zeroed_since) {
            // Bytes the next copy is not told were on the disk for sure.
            Bytes bytes = read_local(parts[0]);
            first_zero = left / 4;
            std::fill(bytes.begin() + ptrdiff_t(first_zero), bytes.end() - ptrdiff_t(PIECE), uint8_t{0});
            fs::remove(parts[0]);
            write_local(parts[0], bytes);
            ASSERT_FALSE(device::flushed_length(parts[0]));
        } else {
            EXPECT_EQ(device::flushed_length(parts[0]), left);
        }

        link->clear();
        transfer::Tracker tracker(nullptr);
        auto r = device->download_file(entry("/Movies/clip.mp4"), out, options, control, tracker);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->outcome, transfer::Outcome::Resumed);
        EXPECT_EQ(read_local(out / "clip.mp4"), clip);
        EXPECT_FALSE(device::flushed_length(out / "clip.mp4"));
        // The phone was asked for the part file's last piece, or for all of
        // it, then for the rest of the file from where the part file holds
        // its bytes.
        std::vector<SentCommand> reads = commands(ptp::codes::op::GET_PARTIAL_OBJECT_64);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(offset_of(reads.front()), zeroed_since ? 0 : left - PIECE);
        uint64_t asked = 0;
        for (const SentCommand& c : reads) asked += c.params[3];
        if (!zeroed_since) {
            EXPECT_EQ(asked, PIECE + CLIP_SIZE - left);
        } else {
            // Its first mebibyte read back, then the file from the first
            // byte that differs.
            uint64_t differs = first_zero;
            while (clip[differs] == 0) ++differs;
            EXPECT_EQ(asked, std::min<uint64_t>(left, 1 << 20) + CLIP_SIZE - differs);
        }
    }
}

} // namespace
} // namespace qx::testing
