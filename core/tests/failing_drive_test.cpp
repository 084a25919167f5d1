// An import (and a copy that deletes its originals) onto a drive that fails
// under it, and the import after the drive is back: the history records a
// photo, and the phone's copy goes, only once its copy is whole on the drive; a recorded photo whose copy the drive
// lost or cut short is offered again and copied in its place.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "device_support_test.hpp"
#include "fixtures/aborting_drive.hpp"
#include "fs/file_layer.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "mock/phone.hpp"

namespace qx::import {
namespace {

namespace stdfs = std::filesystem;
constexpr uint32_t STORAGE = mock::INTERNAL_STORAGE;
constexpr uint64_t PHOTO_SIZE = 3000;

using FileKey = std::pair<dev_t, ino_t>;

FileKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A drive that keeps only what was flushed to it, as a journalled file system
// whose journal aborts: until `fail_after` bytes are written it works as any;
// the write that passes them fails with EIO, and every write, flush, date or
// open for writing after it with EROFS. `remount` then leaves what the drive
// kept, as a repair and a new mount find it: a name never flushed into its
// folder is gone (with everything below it), and a file whose last writes
// were never flushed is empty. A drive whose journal kept the names
// (`names_survive`) keeps every name, and every file not flushed since it was
// last written is empty.
class ForgetfulDrive : public qx::testing::AbortingDrive {
  public:
    ForgetfulDrive(stdfs::path root, uint64_t fail_after, bool names_survive = false)
        : AbortingDrive(fail_after, Aborts::AtAWrite, false), root_(std::move(root)), names_survive_(names_survive) {}

    // What a repair and a new mount find: only what was flushed. The drive
    // works again afterwards.
    void remount() {
        std::lock_guard lock(mutex_);
        forget_unflushed(root_);
        recover();
        unflushed_.clear();
    }

  private:
    void wrote(const struct stat& st) const override { unflushed_.insert(key_of(st)); }
    bool flushing(int fd) const override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            // The names the folder holds now are the ones it keeps.
            keep_names(stdfs::read_symlink("/proc/self/fd/" + std::to_string(fd)), false);
        } else {
            unflushed_.erase(key_of(st));
        }
        return true;
    }
    void flushed_drive() const override {
        unflushed_.clear();
        keep_names_below(root_);
    }

    // The names the folder (and, `below`, every folder in it) holds now are
    // the ones it keeps.
    void keep_names(const stdfs::path& folder, bool below) const {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return;
        std::map<std::string, FileKey>& names = kept_names_[key_of(st)];
        names.clear();
        for (const auto& e : stdfs::directory_iterator(folder)) {
            struct stat child {};
            if (::lstat(e.path().c_str(), &child) != 0) continue;
            names[e.path().filename()] = key_of(child);
            if (below && S_ISDIR(child.st_mode)) keep_names(e.path(), true);
        }
    }
    void keep_names_below(const stdfs::path& folder) const { keep_names(folder, true); }

    void forget_unflushed(const stdfs::path& folder) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        const std::map<std::string, FileKey> kept = kept_names_[key_of(st)];
        for (const auto& e : stdfs::directory_iterator(folder)) {
            struct stat child {};
            ASSERT_EQ(::lstat(e.path().c_str(), &child), 0);
            const auto name = kept.find(e.path().filename());
            const bool name_kept = name != kept.end() && name->second == key_of(child);
            if (!name_kept && names_survive_ && S_ISREG(child.st_mode)) {
                stdfs::resize_file(e.path(), 0);
            } else if (!name_kept && !names_survive_) {
                stdfs::remove_all(e.path());
            } else if (S_ISDIR(child.st_mode)) {
                forget_unflushed(e.path());
            } else if (unflushed_.contains(key_of(child))) {
                stdfs::resize_file(e.path(), 0);
            }
        }
    }

    const stdfs::path root_;
    const bool names_survive_;
    mutable std::set<FileKey> unflushed_;
    mutable std::map<FileKey, std::map<std::string, FileKey>> kept_names_;
};

std::string photo_name(int k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IMG_%04d.jpg", k);
    return buf;
}

class ImportFailingDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        phone_.add_storage(STORAGE, "Internal shared storage", 1'000'000'000, false);
        dir_ = stdfs::path(::testing::TempDir()) /
               ("import_drive_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        state_file_ = dir_ / "data" / "imports.json";
        drive_ = dir_ / "drive";
        dest_ = drive_ / "Photos";
        stdfs::create_directories(drive_);
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    // n photos of March 2024, one hour apart (mid-month, so one month folder
    // in any zone).
    void add_photos(int n) {
        for (int k = 1; k <= n; ++k)
            ASSERT_TRUE(phone_
                            .add_file(STORAGE, "DCIM/Camera/" + photo_name(k),
                                      mock::sample_bytes(uint8_t(k), PHOTO_SIZE), taken(k))
                            .has_value());
    }
    static int64_t taken(int k) { return 1710460800 + 3600 * k; }

    void open() { device_.emplace(testing::open_mock(phone_, std::make_shared<testing::Link>())); }

    Result<ImportResult> run(const ImportOptions& options) {
        device_->invalidate_all();
        return import_new(*device_, state_file_, dest_, options, control_, nullptr);
    }
    uint64_t pending_count(const ImportOptions& options) {
        device_->invalidate_all();
        auto counted = count_pending(*device_, state_file_, options, control_);
        auto listed = pending(*device_, state_file_, options, control_);
        EXPECT_TRUE(counted && listed);
        if (!counted || !listed) return 0;
        EXPECT_EQ(*counted, listed->size());
        return *counted;
    }

    // Where an import puts photo k.
    stdfs::path copy_of(int k, Layout layout) const {
        device::Entry e;
        e.name = photo_name(k);
        e.modified = taken(k);
        return dest_ / layout_folder(e, layout, time::local_offset_at) / photo_name(k);
    }
    // Whether the local file holds photo k's bytes.
    static bool whole(const stdfs::path& file, int k) {
        std::ifstream in(file, std::ios::binary);
        const mock::ByteString bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes == mock::sample_bytes(uint8_t(k), PHOTO_SIZE);
    }
    bool on_phone(int k) const { return phone_.lock()->find(STORAGE, "DCIM/Camera/" + photo_name(k)).has_value(); }
    // The photos (by number) the history records.
    std::set<int> recorded() const {
        std::set<int> out;
        auto state = ImportState::load(state_file_);
        EXPECT_TRUE(state.has_value());
        if (!state) return out;
        for (const ImportRecord& r : state->devices[device_->key()])
            out.insert(std::stoi(stdfs::path(r.path).stem().string().substr(4)));
        return out;
    }
    std::set<std::string> files_in(const stdfs::path& folder) const {
        std::set<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.insert(stdfs::relative(e.path(), folder).string());
        return out;
    }

    mock::MockPhone phone_ = mock::MockPhone::new_();
    std::optional<device::Device> device_;
    stdfs::path dir_, state_file_, drive_, dest_;
    transfer::Control control_;
};

// Thirty photos imported by month onto a drive whose journal aborts while the
// eleventh is written, then repaired and mounted again. Every photo the
// history records is whole on the drive, and with "delete the imported
// files" every photo is whole on the computer or still on the phone. The
// next import brings every other photo, and then nothing is new.
TEST_F(ImportFailingDrive, OnlyWhatTheDriveKeptIsRecordedOrDeleted) {
    for (const bool delete_after : {false, true}) {
        SCOPED_TRACE(delete_after ? "deleting the imported files" : "keeping them on the phone");
        phone_ = mock::MockPhone::new_();
        phone_.add_storage(STORAGE, "Internal shared storage", 1'000'000'000, false);
        stdfs::remove_all(dir_);
        stdfs::create_directories(drive_);
        add_photos(30);
        open();
        ImportOptions options;
        options.layout = Layout::ByMonth;
        options.delete_after = delete_after;

        ForgetfulDrive drive(drive_, 10 * PHOTO_SIZE + PHOTO_SIZE / 2);
        {
            qx::fs::ScopedFileLayer layer(drive);
            auto first = run(options);
            ASSERT_TRUE(drive.failed());
            EXPECT_FALSE(first.has_value() && first->transfer.failed.empty());
        }
        drive.remount();

        const std::set<int> imported = recorded();
        for (int k : imported) EXPECT_TRUE(whole(copy_of(k, Layout::ByMonth), k)) << photo_name(k);
        for (int k = 1; k <= 30; ++k)
            EXPECT_TRUE(on_phone(k) || whole(copy_of(k, Layout::ByMonth), k)) << photo_name(k) << " is lost";
        EXPECT_EQ(pending_count(options), 30 - imported.size());

        // The drive is back: the next import brings the rest, each once.
        auto again = run(options);
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_TRUE(again->transfer.failed.empty());
        EXPECT_EQ(files_in(dest_).size(), 30u);
        for (int k = 1; k <= 30; ++k) {
            EXPECT_TRUE(whole(copy_of(k, Layout::ByMonth), k)) << photo_name(k);
            EXPECT_EQ(on_phone(k), !delete_after) << photo_name(k);
        }
        EXPECT_EQ(pending_count(options), 0u);
    }
}

// The same drive, whose journal kept the names of the copies it lost: empty
// files under the photos' own names. The failed run counts as done only the
// photos the drive kept, and the next import puts each whole photo in the
// place of what was left of it, beside nothing.
TEST_F(ImportFailingDrive, WhatTheImportLeftOfItsCopiesGivesWayToTheWholePhotos) {
    add_photos(30);
    open();
    const ImportOptions options;
    ForgetfulDrive drive(drive_, 10 * PHOTO_SIZE + PHOTO_SIZE / 2, true);
    std::optional<transfer::Progress> last;
    {
        qx::fs::ScopedFileLayer layer(drive);
        device_->invalidate_all();
        auto first =
            import_new(*device_, state_file_, dest_, options, control_, [&](const transfer::Progress& p) { last = p; });
        ASSERT_TRUE(drive.failed());
        ASSERT_FALSE(first.has_value());
    }
    drive.remount();

    int whole_ones = 0, remnants = 0;
    for (int k = 1; k <= 30; ++k) {
        const stdfs::path copy = copy_of(k, Layout::Flat);
        if (whole(copy, k))
            ++whole_ones;
        else if (stdfs::exists(copy))
            ++remnants;
    }
    ASSERT_GT(remnants, 0);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->files_done, uint64_t(whole_ones));

    auto again = run(options);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_TRUE(again->transfer.failed.empty());
    std::set<std::string> names;
    for (const auto& f : files_in(dest_))
        if (stdfs::path(f).filename().string().front() != '.') names.insert(f);
    EXPECT_EQ(names.size(), 30u);
    for (int k = 1; k <= 30; ++k) EXPECT_TRUE(whole(copy_of(k, Layout::Flat), k)) << photo_name(k);
    EXPECT_EQ(pending_count(options), 0u);
}

// A plain copy that deletes its originals from the phone, onto the same
// drive: each photo is whole on the computer or still on the phone.
TEST_F(ImportFailingDrive, ACopyThatDeletesItsOriginalsWaitsForTheDrive) {
    add_photos(30);
    open();
    auto camera = device_->stat(STORAGE, "/DCIM/Camera");
    ASSERT_TRUE(camera.has_value());
    transfer::TransferOptions options;
    options.delete_after = true;
    ForgetfulDrive drive(drive_, 10 * PHOTO_SIZE + PHOTO_SIZE / 2);
    {
        qx::fs::ScopedFileLayer layer(drive);
        auto copied = device_->download_entries({*camera}, dest_, options, control_, nullptr);
        ASSERT_TRUE(drive.failed());
        EXPECT_FALSE(copied.has_value() && copied->failed.empty());
    }
    drive.remount();
    int deleted = 0;
    for (int k = 1; k <= 30; ++k) {
        deleted += !on_phone(k);
        EXPECT_TRUE(on_phone(k) || whole(dest_ / "Camera" / photo_name(k), k)) << photo_name(k) << " is lost";
    }
    EXPECT_GT(deleted, 0);
}

// A recorded photo whose copy is gone from its folder, or cut short (empty,
// or shorter with the phone's date, as a failed drive leaves a copy) is
// offered again and copied in its place; a copy the user edited since (its
// own date), or one whose folder is not there (a drive not mounted), keeps
// its photo imported.
TEST_F(ImportFailingDrive, ARecordedPhotoWhoseCopyWasLostIsOfferedAgain) {
    enum class Copy { Kept, Gone, Empty, CutWithPhoneDate, EditedShorter };
    const struct {
        const char* what;
        Copy copy;
        bool offered;
    } cases[] = {
        {"kept", Copy::Kept, false},
        {"gone", Copy::Gone, true},
        {"empty", Copy::Empty, true},
        {"cut short, the phone's date", Copy::CutWithPhoneDate, true},
        {"edited shorter since", Copy::EditedShorter, false},
    };
    const int n = int(std::size(cases));
    add_photos(n);
    open();
    const ImportOptions options;
    auto first = run(options);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_EQ(first->transfer.files.size(), size_t(n));

    uint64_t offered = 0;
    for (int k = 1; k <= n; ++k) {
        const stdfs::path copy = copy_of(k, Layout::Flat);
        const struct timespec phone_date[2] = {{taken(k), 0}, {taken(k), 0}};
        const struct timespec edited[2] = {{taken(k) + 86400, 0}, {taken(k) + 86400, 0}};
        switch (cases[k - 1].copy) {
        case Copy::Kept: break;
        case Copy::Gone: stdfs::remove(copy); break;
        case Copy::Empty: stdfs::resize_file(copy, 0); break;
        case Copy::CutWithPhoneDate:
            stdfs::resize_file(copy, PHOTO_SIZE / 2);
            ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), phone_date, 0), 0);
            break;
        case Copy::EditedShorter:
            stdfs::resize_file(copy, PHOTO_SIZE / 2);
            ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), edited, 0), 0);
            break;
        }
        offered += cases[k - 1].offered;
    }
    EXPECT_EQ(pending_count(options), offered);

    // The import folder on a drive that is not mounted tells nothing.
    const stdfs::path away = dir_ / "away";
    stdfs::rename(dest_, away);
    EXPECT_EQ(pending_count(options), 0u);
    stdfs::rename(away, dest_);

    auto again = run(options);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->transfer.files.size(), offered);
    EXPECT_EQ(files_in(dest_).size(), size_t(n));
    for (int k = 1; k <= n; ++k) {
        SCOPED_TRACE(cases[k - 1].what);
        EXPECT_EQ(whole(copy_of(k, Layout::Flat), k), cases[k - 1].copy != Copy::EditedShorter);
    }
    EXPECT_EQ(pending_count(options), 0u);
}

} // namespace
} // namespace qx::import
