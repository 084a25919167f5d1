// A copy in the backup that the file index has no line for is a name on the
// drive, not a backup: a drive that failed under a run may keep its size and
// date but not its bytes, and an index that was lost leaves copies of phone
// files that changed since. Each road that takes such a copy as backed up
// (the run after a failed drive, the first run onto copies already there,
// the run after the index was lost or cut, the run after a killed one) takes
// it only where its date is the phone file's and the phone holds its bytes;
// every other copy is made again.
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

namespace qx::testing {
namespace {

constexpr uint64_t PHOTO_SIZE = 3000;
constexpr int64_t FIRST_DATE = 1710460800;

std::string photo_path(int k) { return "/DCIM/Camera/IMG_" + std::to_string(1000 + k) + ".jpg"; }
std::string photo_local(int k) { return "Internal storage" + photo_path(k); }
int64_t taken(int k) { return FIRST_DATE + 3600 * k; }

// Gives a local file a modification time.
void date_local(const fs::path& p, int64_t seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// A drive whose journal aborts at a flush, as an ext4 drive mounted to turn
// read-only on errors does: once `fail_after` bytes were written, the next
// flush of the whole drive (the one a backup makes before it writes the
// lines of the files it copied) fails with EIO, and from then on the drive
// can only be read.
// `remount` then leaves what a repair and a new mount find: every name, size
// and date stays, but a file written since the last flush that held reads as
// zeros.
class ZeroFillingDrive : public qx::testing::AbortingDrive {
  public:
    explicit ZeroFillingDrive(uint64_t fail_after) : AbortingDrive(fail_after, Aborts::AtADriveFlush, true) {}

    // What the repair leaves below `root`: the unflushed files' bytes zeroed,
    // their sizes and dates kept. The drive works again afterwards.
    void remount(const fs::path& root) {
        std::lock_guard lock(mutex_);
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (!unflushed_.contains({st.st_dev, st.st_ino})) continue;
            write_local(e.path(), Bytes(static_cast<size_t>(st.st_size), 0));
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
        }
        unflushed_.clear();
        recover();
    }

  private:
    void wrote(const struct stat& st) const override { unflushed_.insert({st.st_dev, st.st_ino}); }
    bool flushing(int fd) const override {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) unflushed_.erase({st.st_dev, st.st_ino});
        return true;
    }
    void flushed_drive() const override { unflushed_.clear(); }

    mutable std::set<std::pair<dev_t, ino_t>> unflushed_;
};

struct BackupUnrecordedCopy : BackupFixture {
    // n photos of their own bytes, an hour apart.
    void add_photos(int n) {
        for (int k = 1; k <= n; ++k) add(photo_path(k), fill(PHOTO_SIZE, uint8_t(k)), taken(k));
    }
    // Every photo on the phone has a line in the index and its bytes in the
    // backup.
    void expect_every_photo_backed_up(int n) {
        const backup::FileIndex idx = index();
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(photo_path(k));
            const std::optional<Bytes> phone_bytes = on_phone(photo_path(k));
            ASSERT_TRUE(phone_bytes);
            EXPECT_EQ(read_local(local(photo_local(k))), *phone_bytes);
            ASSERT_TRUE(idx.count(photo_local(k)));
            EXPECT_EQ(idx.at(photo_local(k)).m, entry(photo_path(k)).modified.value_or(0));
        }
    }
    // A run that finds everything backed up, reading no file of the phone;
    // its report.
    backup::BackupReport expect_nothing_to_copy() {
        link->clear();
        auto r = run();
        EXPECT_TRUE(r) << r.error().message();
        if (!r) return {};
        EXPECT_EQ(r->new_files + r->changed_files, 0u);
        EXPECT_TRUE(r->transfer.files.empty());
        EXPECT_EQ(reads(), 0u);
        return std::move(*r);
    }
};

// A backup onto a drive whose journal aborts after ten photos: the photos
// copied since the last flush that held come back at their full size and
// with the phone's date, but zeroed, and without their lines. The next run
// counts as backed up only copies that hold the phone's bytes: the zeroed
// ones are copied again.
TEST_F(BackupUnrecordedCopy, CopiesADriveZeroedAreCopiedAgain) {
    constexpr int photos = 30;
    add_photos(photos);
    ZeroFillingDrive drive(10 * PHOTO_SIZE);
    {
        qx::fs::ScopedFileLayer layer(drive);
        auto r = run();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find("can only be read now"), std::string::npos) << r.error().message();
    }
    ASSERT_TRUE(drive.failed());
    drive.remount(folder);

    // What the drive kept: copies, or part files of copies, of the phone's
    // size that hold zeros; no copy of them has a line.
    const backup::FileIndex kept = index();
    int zeroed = 0;
    for (const auto& e : fs::recursive_directory_iterator(local("Internal storage"))) {
        if (!e.is_regular_file() || e.file_size() != PHOTO_SIZE || read_local(e.path()) != Bytes(PHOTO_SIZE, 0))
            continue;
        zeroed += 1;
        EXPECT_FALSE(kept.count(fs::relative(e.path(), folder).generic_string())) << e.path();
    }
    ASSERT_GE(zeroed, 1);

    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->transfer.failed.empty());
    EXPECT_GE(r->new_files + r->changed_files, uint64_t(zeroed));
    expect_every_photo_backed_up(photos);
    expect_nothing_to_copy();
}

// The index deleted, cut short in a line, or overwritten with garbage, while
// two photos were edited on the phone (the same size, other bytes, a day
// later) and one was deleted there: the run that follows copies both edits,
// takes the other photos as backed up only on their bytes, records the
// phone's dates, and still offers the deleted photo's copy for clean-up.
TEST_F(BackupUnrecordedCopy, AnIndexLostLeavesNoEditBehind) {
    constexpr int photos = 7;
    const std::map<std::string, std::function<void(const fs::path&)>> losses = {
        {"deleted", [](const fs::path& p) { fs::remove(p); }},
        {"cut", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"garbage",
         [](const fs::path& p) {
             Bytes junk(fs::file_size(p));
             for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 131 + 7);
             write_local(p, junk);
         }},
    };
    for (const auto& [what, lose] : losses) {
        SCOPED_TRACE("the index " + what);
        folder = dir / ("Backup " + what);
        phone = mock::MockPhone::new_();
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        add_photos(photos);
        open();
        ASSERT_TRUE(run());

        for (const int k : {2, 5}) change(photo_path(k), fill(PHOTO_SIZE, uint8_t(100 + k)), taken(k) + 86400);
        phone.phone_removes(mock::INTERNAL_STORAGE, photo_path(photos));
        lose(backup::files_path(folder));

        const std::vector<std::string> gone{photo_local(photos)};
        const auto offered = [](const backup::BackupReport& r) {
            std::vector<std::string> out;
            for (const auto& m : r.missing_files) out.push_back(m.local);
            return out;
        };
        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->new_files + r->changed_files, 2u);
        EXPECT_EQ(sources(r->transfer), (std::vector<std::string>{photo_path(2), photo_path(5)}));
        EXPECT_EQ(offered(*r), gone);
        expect_every_photo_backed_up(photos - 1);
        // The copies the edits replaced are kept as older versions.
        const fs::path older = local("Older versions/" + backup::local_day(kNow) + "/Internal storage/DCIM/Camera");
        EXPECT_EQ(read_local(older / ("IMG_" + std::to_string(1002) + ".jpg")), fill(PHOTO_SIZE, 2));
        EXPECT_EQ(offered(expect_nothing_to_copy()), gone);
    }
}

// Copies already in place before the first run (no record at all): each is
// taken as backed up only with the phone file's date and bytes; one of the
// phone's size and date but other bytes, one of the phone's size and another
// date, and any copy where the phone can't read a file in pieces to compare
// it, are copied again.
TEST_F(BackupUnrecordedCopy, AFirstRunTakesCopiesInPlaceOnlyOnTheirBytes) {
    struct Case {
        const char* what;
        bool pieces;     // the phone reads files in pieces
        Bytes bytes;     // the copy in place
        int64_t shifted; // its date, from the phone's
        bool adopted;
    };
    const Case cases[] = {
        {"the phone's bytes and date", true, fill(PHOTO_SIZE, 1), 0, true},
        {"the phone's bytes, a date a zone apart", true, fill(PHOTO_SIZE, 1), 3600, true},
        {"zeros, the phone's date", true, Bytes(PHOTO_SIZE, 0), 0, false},
        {"other bytes, the phone's date", true, fill(PHOTO_SIZE, 9), 0, false},
        {"the phone's bytes, another date", true, fill(PHOTO_SIZE, 1), 61, false},
        {"the phone's bytes, no reading in pieces", false, fill(PHOTO_SIZE, 1), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder = dir / c.what;
        phone = mock::MockPhone::new_();
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        link = std::make_shared<Link>();
        if (!c.pieces) without({ptp::codes::op::GET_PARTIAL_OBJECT, ptp::codes::op::GET_PARTIAL_OBJECT_64});
        add_photos(1);
        open();
        write_local(local(photo_local(1)), c.bytes);
        date_local(local(photo_local(1)), taken(1) + c.shifted);

        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->adopted, c.adopted ? 1u : 0u);
        EXPECT_EQ(r->transfer.files.size(), c.adopted ? 0u : 1u);
        expect_every_photo_backed_up(1);
        // A copy of other bytes is kept as an older version; one that held
        // the phone's bytes is no older version.
        const fs::path older = local("Older versions");
        EXPECT_EQ(exists_local(older), c.bytes != fill(PHOTO_SIZE, 1)) << c.what;
        expect_nothing_to_copy();
    }
}

// A part file of an earlier run, of the length it had, resumes the copy
// only as far as it holds the phone's bytes: one a drive zeroed wholly is
// filled again from the start, one zeroed after its first bytes from its
// first zero, one whole is continued.
TEST_F(BackupUnrecordedCopy, APartFileADriveZeroedIsNotResumedFrom) {
    constexpr size_t size = 300'000;
    const Bytes bytes = fill(size, 3);
    struct Case {
        const char* what;
        Bytes part;
        transfer::Outcome outcome;
    };
    Bytes zeroed_after = Bytes(bytes.begin(), bytes.begin() + 150'000);
    std::fill(zeroed_after.begin() + 100'000, zeroed_after.end(), 0);
    const Case cases[] = {
        {"all zeros, whole length", Bytes(size, 0), transfer::Outcome::Copied},
        {"zeros after its first bytes", zeroed_after, transfer::Outcome::Resumed},
        {"the phone's first bytes", Bytes(bytes.begin(), bytes.begin() + 150'000), transfer::Outcome::Resumed},
    };
    add("/Movies/clip.mp4", bytes, FIRST_DATE);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder = dir / c.what;
        write_local(local("Internal storage/Movies") / device::part_file_name(entry("/Movies/clip.mp4")), c.part);
        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->transfer.files.size(), 1u);
        EXPECT_EQ(r->transfer.files[0].outcome, c.outcome);
        EXPECT_EQ(read_local(local("Internal storage/Movies/clip.mp4")), bytes);
    }
}

} // namespace
} // namespace qx::testing
