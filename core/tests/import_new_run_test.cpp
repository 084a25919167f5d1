// The import engine against the simulated phone: what it copies where, what
// it records in the history and when, and how it behaves when it is stopped,
// when others write the history meanwhile and after a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "device_support_test.hpp"
#include "fs/file_layer.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"
#include "ptp/datasets.hpp"
#include "transfer/names.hpp"

namespace qx::import {
namespace {

namespace stdfs = std::filesystem;
constexpr uint32_t RUN_STORAGE = mock::INTERNAL_STORAGE;

std::string imported_name_of(int k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IMG_%03d.jpg", k);
    return buf;
}

class ImportRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        phone_.add_storage(RUN_STORAGE, "Internal shared storage", 1'000'000'000, false);
        dir_ = stdfs::path(::testing::TempDir()) /
               ("import_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        state_file_ = dir_ / "data" / "imports.json";
        dest_ = dir_ / "Photos";
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    // n photos one minute apart, from 2024-03-01T00:00:00Z on.
    void add_photos(int n) {
        for (int k = 1; k <= n; ++k)
            ASSERT_TRUE(phone_
                            .add_synthetic_file(RUN_STORAGE, "DCIM/Camera/" + imported_name_of(k), 100 + k, uint8_t(k),
                                                1709251200 + 60 * k)
                            .has_value());
    }

    void open(std::shared_ptr<testing::Link> link = std::make_shared<testing::Link>()) {
        device_.emplace(testing::open_mock(phone_, link));
    }

    Result<ImportResult> run(const ImportOptions& options = {}, transfer::ProgressCallback progress = nullptr) {
        return import_new(*device_, state_file_, dest_, options, control_, progress);
    }

    size_t recorded() {
        auto state = ImportState::load(state_file_);
        EXPECT_TRUE(state.has_value());
        return state ? state->records(device_->key()).size() : 0;
    }

    // The records on disk once they are at least `n`, waiting up to 5 s for
    // the save that runs beside the copies.
    size_t recorded_at_least(size_t n) {
        size_t now = recorded();
        for (int wait = 0; now < n && wait < 1000; ++wait) {
            ::usleep(5000);
            now = recorded();
        }
        return now;
    }

    std::set<std::string> files_in(const stdfs::path& dir) {
        std::set<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.insert(stdfs::relative(e.path(), dir).string());
        return out;
    }

    mock::MockPhone phone_ = mock::MockPhone::new_();
    std::optional<device::Device> device_;
    stdfs::path dir_, state_file_, dest_;
    transfer::Control control_;
};

TEST_F(ImportRunTest, SavesTheHistoryEvery25FilesAndAtTheEnd) {
    add_photos(60);
    open();
    // Records on disk as each file is told done (its record is made as it
    // closes, beside the next file's read; the drive's flush and the save
    // run beside the copies): a save asked for each 25 records comes during
    // the run, and holds no record of a file not yet copied.
    std::vector<size_t> on_disk;
    uint64_t done = 0;
    auto result = run({}, [&](const transfer::Progress& p) {
        if (p.files_done == done) return;
        done = p.files_done;
        on_disk.push_back(p.files_done == 30 || p.files_done == 55 ? recorded_at_least((done / 25) * 25) : recorded());
    });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(on_disk.size(), 60u);
    for (size_t k = 1; k < 60; ++k) {
        EXPECT_LE(on_disk[k - 1], k + 1) << k;
        if (k > 1) EXPECT_GE(on_disk[k - 1], on_disk[k - 2]) << k;
    }
    EXPECT_EQ(on_disk[0], 0u);
    EXPECT_GE(on_disk[29], 25u);
    EXPECT_GE(on_disk[54], 50u);
    EXPECT_EQ(recorded(), 60u);
    EXPECT_EQ(result->found, 60u);
    EXPECT_EQ(result->already_imported, 0u);
    EXPECT_EQ(result->transfer.files.size(), 60u);

    // Nothing is new the second time; the history is still rewritten.
    auto again = run();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->found, 60u);
    EXPECT_EQ(again->already_imported, 60u);
    EXPECT_TRUE(again->transfer.files.empty());
    EXPECT_EQ(json::dump(again->to_json()),
              R"({"already_imported":60,"found":60,"transfer":{"bytes":0,"failed":[],"files":[]}})");
}

TEST_F(ImportRunTest, NothingNewStillCreatesTheDestinationAndWritesTheHistory) {
    open();
    auto result = run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->found, 0u);
    EXPECT_TRUE(stdfs::is_directory(dest_));
    std::ifstream in(state_file_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\n  \"version\": 1,\n  \"devices\": {}\n}");
}

// A phone's dates carry no zone and are read in this computer's zone: a
// photo imported in one zone reads up to 26 hours off in another, and a zone
// change moves every photo of the phone by the same amount. A photo edited
// into the same size, or a new photo under an old name, moves alone, or a
// few do. A move counts as a zone change only where several photos show it,
// most of those compared, and none kept its time. A photo whose time moved
// otherwise by whole quarter hours is new, unless its earlier copy lies at
// its target with the phone's bytes: then it is recorded and not copied again.
TEST_F(ImportRunTest, AnEditIsNeverAZoneChangeByItself) {
    const std::optional<int64_t> none = std::nullopt; // the photo is not on the phone
    struct Case {
        const char* what;
        std::optional<int64_t> moves[3]; // the recorded time minus the time the phone's date reads as now
        bool at_target;                  // the earlier copies lie at their targets
        bool edited;                     // the phone's photos hold other bytes than those copies
        uint64_t pending;
        uint64_t copied;
    };
    const Case cases[] = {
        {"same zone", {0, none, none}, false, false, 0, 0},
        {"one photo 7.5 hours off", {27000, none, none}, false, false, 1, 1},
        {"one photo 7.5 hours off, its copy at the target", {27000, none, none}, true, false, 1, 0},
        {"one photo 14 hours off, its copy at the target", {-50400, none, none}, true, false, 1, 0},
        {"one photo 23 hours off (New Zealand to Hawaii), its copy at the target",
         {82800, none, none},
         true,
         false,
         1,
         0},
        {"one photo 26 hours off, its copy at the target", {-93600, none, none}, true, false, 1, 0},
        {"one photo 26 hours and a quarter off", {94500, none, none}, true, false, 1, 1},
        {"the same size, edited a minute later", {61, none, none}, true, true, 1, 1},
        {"the same size, edited 20 minutes later", {-1200, none, none}, true, true, 1, 1},
        {"the same size, edited an hour later", {-3600, none, none}, true, true, 1, 1},
        {"every photo an hour off", {3600, 3600, 3600}, false, false, 0, 0},
        {"every photo an hour off, the copies at their targets", {3600, 3600, 3600}, true, false, 0, 0},
        {"one photo an hour off", {0, 0, 3600}, false, false, 1, 1},
        {"two of three an hour off, the third two hours", {3600, 3600, 7200}, false, false, 1, 1},
        {"every photo off by another amount", {3600, -3600, 7200}, false, false, 3, 3},
        {"two of three edited an hour later, the third kept its time", {-3600, -3600, 0}, true, true, 2, 2},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(dir_);
        std::vector<MarkItem> items;
        for (int k = 1; k <= 3; ++k) {
            const std::string path = "DCIM/Camera/" + imported_name_of(k);
            const int64_t taken = 1709251200 + 60 * k;
            const mock::ByteString bytes = mock::sample_bytes(uint8_t(k), 100 + k);
            phone_.phone_removes(RUN_STORAGE, path);
            if (!c.moves[k - 1]) continue;
            mock::ByteString now = bytes;
            if (c.edited) now[0] ^= 0xFF;
            ASSERT_TRUE(phone_.add_file(RUN_STORAGE, path, now, taken).has_value());
            items.push_back({RUN_STORAGE, "/" + path, uint64_t(100 + k), taken + *c.moves[k - 1]});
            if (!c.at_target) continue;
            stdfs::create_directories(dest_);
            std::ofstream(dest_ / imported_name_of(k), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const struct timespec times[2] = {{taken + *c.moves[k - 1], 0}, {taken + *c.moves[k - 1], 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dest_ / imported_name_of(k)).c_str(), times, 0), 0);
        }
        device_->invalidate_all();
        ASSERT_TRUE(mark_imported(device_->key(), state_file_, items).has_value());
        EXPECT_EQ(count_pending(*device_, state_file_, ImportOptions{}, control_).value(), c.pending);
        EXPECT_EQ(pending(*device_, state_file_, ImportOptions{}, control_).value().size(), c.pending);
        auto result = run();
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->transfer.files.size(), c.copied);
        EXPECT_EQ(result->already_imported, items.size() - c.copied);
        // Settled: whatever the import copied or recorded is imported now.
        EXPECT_EQ(count_pending(*device_, state_file_, ImportOptions{}, control_).value(), 0u);
    }
}

// After an import that deleted its photos from the phone, a new photo taken
// under the same name with the same size is new, whatever its time.
TEST_F(ImportRunTest, ANewPhotoWhereAnImportDeletedOneIsOffered) {
    const int64_t taken = 1709251260;
    ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/IMG_001.jpg", 101, 1, taken).has_value());
    open();
    ImportOptions options;
    options.delete_after = true;
    auto first = run(options);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_EQ(first->transfer.files.size(), 1u);
    ASSERT_TRUE(first->transfer.files[0].removed);
    device_->invalidate_all();
    ASSERT_FALSE(device_->stat(RUN_STORAGE, "/DCIM/Camera/IMG_001.jpg").has_value());

    ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/IMG_001.jpg", 101, 2, taken + 3600).has_value());
    device_->invalidate_all();
    EXPECT_EQ(count_pending(*device_, state_file_, ImportOptions{}, control_).value(), 1u);
    auto second = run();
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->already_imported, 0u);
    ASSERT_EQ(second->transfer.files.size(), 1u);
    EXPECT_EQ(files_in(dest_), (std::set<std::string>{"IMG_001.jpg", "IMG_001 2.jpg"}));
    // The record says the photo left the phone; a later import of the new
    // one leaves it alone.
    std::ifstream in(state_file_);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("\"deleted\": true"), std::string::npos) << text;
    EXPECT_EQ(count_pending(*device_, state_file_, ImportOptions{}, control_).value(), 0u);
}

TEST_F(ImportRunTest, FoldersByMonthAndKeepBothNames) {
    // Mid-month noon: the same month under any local offset.
    ASSERT_TRUE(
        phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/a.jpg", 10, 1, 1710504000).has_value());      // 2024-03-15
    ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, "Pictures/a.jpg", 20, 2, 1710504100).has_value()); // same name
    ASSERT_TRUE(
        phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/b.jpg", 30, 3, 1715774400).has_value()); // 2024-05-15
    open();
    ImportOptions options;
    options.layout = Layout::ByMonth;
    auto result = run(options);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(files_in(dest_), (std::set<std::string>{"2024/03/a.jpg", "2024/03/a 2.jpg", "2024/05/b.jpg"}));
    ASSERT_EQ(result->transfer.files.size(), 3u);
    EXPECT_EQ(result->transfer.files[1].outcome, transfer::Outcome::Renamed);
    EXPECT_EQ(recorded(), 3u);
}

TEST_F(ImportRunTest, SkippedFilesAreRecordedAsImported) {
    ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/a.jpg", 10, 1, 1709251200).has_value());
    open();
    stdfs::create_directories(dest_);
    std::ofstream(dest_ / "a.jpg") << "mine";
    ImportOptions options;
    options.collision = transfer::Collision::Skip;
    auto result = run(options);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->transfer.files.size(), 1u);
    EXPECT_EQ(result->transfer.files[0].outcome, transfer::Outcome::Skipped);
    EXPECT_EQ(recorded(), 1u);
    auto pend = pending(*device_, state_file_, options, control_);
    ASSERT_TRUE(pend.has_value());
    EXPECT_TRUE(pend->empty());
}

TEST_F(ImportRunTest, CancelledImportKeepsTheFilesItCopiedRecorded) {
    add_photos(30);
    open();
    auto result = run({}, [&](const transfer::Progress& p) {
        if (p.files_done == 10) control_.cancel->store(true);
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(error::Error::Variant::Cancelled));
    // The tenth file is told done once the eleventh is read: that one, whole
    // by then, is finished too.
    EXPECT_EQ(recorded(), 11u);
    EXPECT_EQ(files_in(dest_).size(), 11u);
}

TEST_F(ImportRunTest, UnreadableHistoryStopsTheImportBeforeThePhoneIsTouched) {
    add_photos(3);
    open();
    stdfs::create_directories(state_file_.parent_path());
    std::ofstream(state_file_) << "   ";
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(error::Error::Variant::Io));
    EXPECT_FALSE(stdfs::exists(dest_));
    std::ifstream in(state_file_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "   ");
}

// A history that can't be written (here a folder where nothing can be made)
// does not turn copied photos into failures: the import says they were
// copied and why the history wasn't saved, and this process counts them as
// imported, so that the next import neither copies them again (not even
// under another name) nor calls them new.
TEST_F(ImportRunTest, AHistoryThatCantBeSavedStillCountsItsPhotosAsImported) {
    add_photos(30);
    open();
    const stdfs::path unwritable = stdfs::path("/proc") / std::to_string(::getpid()) / "imports.json";
    auto first = import_new(*device_, unwritable, dest_, {}, control_, nullptr);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->transfer.files.size(), 30u);
    EXPECT_TRUE(first->transfer.failed.empty());
    ASSERT_TRUE(first->history_problem.has_value());
    EXPECT_EQ(first->history_problem->folder, unwritable.parent_path().string());
    EXPECT_FALSE(first->history_problem->reason.empty());
    const nlohmann::json json = first->to_json();
    EXPECT_EQ(json["history_problem"]["folder"], unwritable.parent_path().string());
    EXPECT_EQ(json["found"], 30);

    auto count = count_pending(*device_, unwritable, {}, control_);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0u);
    auto again = import_new(*device_, unwritable, dest_, {}, control_, nullptr);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->transfer.files.empty());
    EXPECT_EQ(again->already_imported, 30u);
    EXPECT_EQ(files_in(dest_).size(), 30u);
}

TEST_F(ImportRunTest, RecordsOthersAddedWhileItRanAreKept) {
    add_photos(30);
    open();
    bool marked = false;
    auto result = run({}, [&](const transfer::Progress& p) {
        if (p.files_done == 5 && !marked) {
            marked = true;
            ASSERT_TRUE(mark_imported("Other|Phone|1", state_file_, {{1, "/DCIM/x.jpg", 1, 1}}).has_value());
            ASSERT_TRUE(
                mark_imported(device_->key(), state_file_, {{RUN_STORAGE, "/Pictures/y.jpg", 2, 2}}).has_value());
        }
        if (p.files_done == 28) {
            // After the periodic save, before the last one.
            ASSERT_TRUE(mark_imported("Late|Phone|2", state_file_, {{1, "/DCIM/z.jpg", 3, 3}}).has_value());
        }
    });
    ASSERT_TRUE(result.has_value());
    auto state = ImportState::load(state_file_);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->records(device_->key()).size(), 31u);
    EXPECT_EQ(state->records("Other|Phone|1").size(), 1u);
    EXPECT_EQ(state->records("Late|Phone|2").size(), 1u);
}

TEST_F(ImportRunTest, RerunAfterACrashImportsNothingTwice) {
    add_photos(30);
    open();
    // The run saves after 25 files; keep the history as it was then, as a
    // process that died before the final save would have left it.
    std::string after_25;
    auto first = run({}, [&](const transfer::Progress& p) {
        if (p.files_done == 25 && after_25.empty()) {
            EXPECT_GE(recorded_at_least(25), 25u);
            std::ifstream in(state_file_);
            after_25.assign(std::istreambuf_iterator<char>(in), {});
        }
    });
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(after_25.empty());
    {
        std::ofstream out(state_file_, std::ios::trunc);
        out << after_25;
    }
    ASSERT_GE(recorded(), 25u);
    ASSERT_LT(recorded(), 30u);

    auto again = run();
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_TRUE(again->transfer.files.empty());
    EXPECT_EQ(again->found, 30u);
    EXPECT_EQ(again->already_imported, 30u);
    EXPECT_EQ(files_in(dest_).size(), 30u); // no "IMG_026 2.jpg"
    EXPECT_EQ(recorded(), 30u);

    // A different file under a name that is taken is still kept beside it.
    ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, "Pictures/" + imported_name_of(1), 999, 9, 1).has_value());
    device_->invalidate_all();
    auto third = run();
    ASSERT_TRUE(third.has_value());
    ASSERT_EQ(third->transfer.files.size(), 1u);
    EXPECT_EQ(third->transfer.files[0].outcome, transfer::Outcome::Renamed);
}

// A drive that normalises Unicode in names: a name finds the file whose name
// is the same once composed (NFC). The temporary folder itself keeps both.
struct NormalisingDrive : qx::fs::FileLayer {
    int stat(const char* path, struct stat* st, bool follow) const override {
        if (qx::fs::FileLayer::stat(path, st, follow) == 0) return 0;
        const stdfs::path p(path);
        const std::string want = transfer::composed(p.filename().native());
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(p.parent_path(), ec))
            if (transfer::composed(e.path().filename().native()) == want)
                return qx::fs::FileLayer::stat(e.path().c_str(), st, follow);
        errno = ENOENT;
        return -1;
    }
};

// Two photos named "Renée.jpg", one with a composed "é", one with "e" and a
// combining accent, of one size and time and other bytes, imported after a
// crash left the first one's copy unrecorded onto a drive that takes both
// names for one: the copy under the other spelling is the other photo's, so
// the second is copied beside it, never taken for imported.
TEST_F(ImportRunTest, APhotoWhoseNameTheDriveFindsUnderAnotherNormalisationIsCopiedBeside) {
    const std::string composed = "Ren\xC3\xA9"
                                 "e.jpg",
                      decomposed = "Rene\xCC\x81"
                                   "e.jpg";
    const int64_t taken = 1709251260;
    const mock::ByteString first = mock::sample_bytes(1, 300), second = mock::sample_bytes(2, 300);
    ASSERT_TRUE(phone_.add_file(RUN_STORAGE, "DCIM/Camera/" + composed, first, taken).has_value());
    ASSERT_TRUE(phone_.add_file(RUN_STORAGE, "Pictures/" + decomposed, second, taken).has_value());
    open();
    stdfs::create_directories(dest_);
    std::ofstream(dest_ / composed, std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
    const struct timespec times[2] = {{taken, 0}, {taken, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dest_ / composed).c_str(), times, 0), 0);

    NormalisingDrive drive;
    qx::fs::ScopedFileLayer layer(drive);
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->transfer.files.size(), 1u);
    EXPECT_EQ(result->transfer.files[0].source, "/Pictures/" + decomposed);
    EXPECT_EQ(result->transfer.files[0].outcome, transfer::Outcome::Renamed);
    EXPECT_EQ(files_in(dest_), (std::set<std::string>{composed, "Rene\xCC\x81"
                                                                "e 2.jpg"}));
    std::ifstream in(dest_ / ("Rene\xCC\x81"
                              "e 2.jpg"),
                     std::ios::binary);
    EXPECT_EQ(mock::ByteString(std::istreambuf_iterator<char>(in), {}), second);
    EXPECT_EQ(recorded(), 2u);
}

// After a crash, a local file of the photo's name and size is the earlier
// copy when its time is the phone's as closely as the drive keeps it (a FAT
// drive keeps even seconds), or a whole number of quarter hours off with the
// phone's very bytes (a zone moved since); otherwise it is another photo.
TEST_F(ImportRunTest, AfterACrashTheCopyAtItsTargetMayHoldItsTimeAsTheDriveKeepsIt) {
    const int64_t taken = 1709251261;
    const std::string bytes(101, 'x');
    ASSERT_TRUE(
        phone_.add_file(RUN_STORAGE, "DCIM/Camera/IMG_001.jpg", mock::ByteString(bytes.begin(), bytes.end()), taken)
            .has_value());
    open();
    for (const auto& [off, taken_for_copy] : std::vector<std::pair<int64_t, bool>>{
             {0, true}, {-1, true}, {1, true}, {2, true}, {-3, false}, {3600, true}, {3603, false}}) {
        stdfs::remove_all(dir_);
        stdfs::create_directories(dest_);
        { std::ofstream(dest_ / "IMG_001.jpg") << bytes; }
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(taken + off), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dest_ / "IMG_001.jpg").c_str(), times, 0), 0);
        auto result = run();
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->already_imported, taken_for_copy ? 1u : 0u) << off;
        EXPECT_EQ(files_in(dest_).size(), taken_for_copy ? 1u : 2u) << off;
    }
}

// Two phones of one model, each with its own serial, name their photos
// alike: phone B's photo with the name, size and time of phone A's, already
// imported into the same folder, is no copy of it. B's photo is imported
// beside A's and recorded for B; a second import of B copies nothing.
TEST_F(ImportRunTest, AnotherPhonesPhotoOfTheSameNameSizeAndTimeIsNoCopy) {
    const std::string path = "DCIM/Camera/IMG_001.jpg";
    const int64_t taken = 1709251260;
    const auto phone_with = [&](const std::string& serial, uint8_t seed) {
        device_.reset();
        mock::MockConfig config;
        config.serial = serial;
        phone_ = mock::MockPhone::new_(config);
        phone_.add_storage(RUN_STORAGE, "Internal shared storage", 1'000'000'000, false);
        ASSERT_TRUE(phone_.add_synthetic_file(RUN_STORAGE, path, 500, seed, taken).has_value());
        open();
    };
    phone_with("A0001", 1);
    auto a = run();
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_EQ(a->transfer.files.size(), 1u);
    const std::string key_a = device_->key();

    phone_with("B0002", 2);
    ASSERT_NE(device_->key(), key_a);
    auto counted = count_pending(*device_, state_file_, ImportOptions{}, control_);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, 1u);
    auto b = run();
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(b->already_imported, 0u);
    ASSERT_EQ(b->transfer.files.size(), 1u);
    EXPECT_EQ(b->transfer.files[0].outcome, transfer::Outcome::Renamed);
    EXPECT_EQ(files_in(dest_), (std::set<std::string>{"IMG_001.jpg", "IMG_001 2.jpg"}));
    auto again = run();
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->already_imported, 1u);
    EXPECT_TRUE(again->transfer.files.empty());
}

// A local file is taken for an earlier copy only when name, size and the
// phone's time all match: without a time from the phone, a same-name,
// same-size file may be another photo, and the phone's file is copied beside it.
TEST_F(ImportRunTest, WithoutAPhoneTimeASameSizeLocalFileIsNotTakenForACopy) {
    auto handle = phone_.add_synthetic_file(RUN_STORAGE, "DCIM/Camera/IMG_001.jpg", 101, 1, 1709251260);
    ASSERT_TRUE(handle.has_value());
    // The phone describes the file without any date.
    auto link = std::make_shared<testing::Link>();
    const std::vector<ptp::datasets::PropListEntry> undated = {
        {*handle, ptp::codes::prop::OBJECT_FILE_NAME, ptp::data::Value::Str{"IMG_001.jpg"}},
        {*handle, ptp::codes::prop::OBJECT_FORMAT, ptp::data::Value::U16{0x3801}},
        {*handle, ptp::codes::prop::OBJECT_SIZE, ptp::data::Value::U64{101}},
    };
    link->answer = [bytes = ptp::datasets::encode_prop_list(undated)](
                       const testing::SentCommand& c) -> std::optional<testing::Answer> {
        if (c.code == ptp::codes::op::GET_OBJECT_PROP_LIST) return testing::Answer{bytes, 0x2001, {}};
        return std::nullopt;
    };
    open(link);
    stdfs::create_directories(dest_);
    { std::ofstream(dest_ / "IMG_001.jpg") << std::string(101, 'x'); }

    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->already_imported, 0u);
    ASSERT_EQ(result->transfer.files.size(), 1u);
    EXPECT_EQ(result->transfer.files[0].outcome, transfer::Outcome::Renamed);
    EXPECT_EQ(files_in(dest_), (std::set<std::string>{"IMG_001.jpg", "IMG_001 2.jpg"}));
}

} // namespace
} // namespace qx::import

namespace qx::import {
namespace {

// A memory card put in the slot of another keeps the slot's storage id and
// label. A photo of the new card with the name, size and time of one imported
// from the old card is new: it is counted, imported beside the old card's
// copy, and recorded for its own card. A record written before cards were
// told apart still counts for whatever card is in the slot.
TEST_F(ImportRunTest, ACardSwappedIntoTheSameSlotIsAnotherCard) {
    constexpr uint32_t card = mock::SD_CARD_STORAGE;
    const std::string path = "DCIM/Camera/IMG_001.jpg";
    const int64_t taken = 1709251260;
    phone_.add_storage(card, "SD card", 64'000'000'000, true);
    ASSERT_TRUE(phone_.add_synthetic_file(card, path, 500, 1, taken).has_value());
    open();
    auto first = run();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_EQ(first->transfer.files.size(), 1u);
    auto state = ImportState::load(state_file_);
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->devices[device_->key()].size(), 1u);
    EXPECT_EQ(state->devices[device_->key()][0].card, "|64000000000");

    // The card is swapped for one of another size holding another photo
    // under the same name, size and time.
    const auto swap = [&](uint64_t capacity, uint8_t seed) {
        ASSERT_TRUE(phone_.phone_removes(card, path));
        for (auto& s : phone_.lock()->storages)
            if (s.id == card) s.capacity = capacity;
        ASSERT_TRUE(phone_.add_synthetic_file(card, path, 500, seed, taken).has_value());
        open();
    };
    swap(32'000'000'000, 2);
    auto counted = count_pending(*device_, state_file_, ImportOptions{}, control_);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, 1u);
    auto second = run();
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->already_imported, 0u);
    ASSERT_EQ(second->transfer.files.size(), 1u);
    EXPECT_EQ(files_in(dest_).size(), 2u) << "the old card's photo keeps its copy";
    auto count_again = count_pending(*device_, state_file_, ImportOptions{}, control_);
    ASSERT_TRUE(count_again.has_value());
    EXPECT_EQ(*count_again, 0u);

    // The first card back: its photo was imported.
    swap(64'000'000'000, 1);
    auto back = run();
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->already_imported, 1u);
    EXPECT_TRUE(back->transfer.files.empty());

    // A history written before cards were told apart: its record counts for
    // the card in the slot.
    ImportState older;
    older.add(device_->key(), ImportRecord{card, "/" + path, 500, taken});
    ASSERT_TRUE(older.save(state_file_).has_value());
    swap(32'000'000'000, 2);
    auto before = count_pending(*device_, state_file_, ImportOptions{}, control_);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(*before, 0u);
}

// The storage's description is the phone's wording for people: a phone set
// to another language calls the same card "Carte SD". Its photos stay
// imported, whether the history names the card as it does now or as it did
// when the description was part of a card's identity, and nothing is copied
// again beside its first copy.
TEST_F(ImportRunTest, ACardWhoseDescriptionChangesIsTheSameCard) {
    constexpr uint32_t card = mock::SD_CARD_STORAGE;
    const std::string path = "DCIM/Camera/IMG_001.jpg";
    const int64_t taken = 1709251260;
    for (const std::string recorded : {"", "SD card||64000000000"}) {
        SCOPED_TRACE(recorded.empty() ? "recorded now" : "recorded with the description");
        device_.reset();
        phone_ = mock::MockPhone::new_();
        phone_.add_storage(card, "SD card", 64'000'000'000, true);
        ASSERT_TRUE(phone_.add_synthetic_file(card, path, 500, 1, taken).has_value());
        stdfs::remove_all(dir_);
        open();
        auto first = run();
        ASSERT_TRUE(first.has_value()) << first.error().message();
        ASSERT_EQ(first->transfer.files.size(), 1u);
        if (!recorded.empty()) {
            auto state = ImportState::load(state_file_);
            ASSERT_TRUE(state.has_value());
            for (auto& r : state->devices[device_->key()]) r.card = recorded;
            ASSERT_TRUE(state->save(state_file_).has_value());
        }

        for (auto& s : phone_.lock()->storages)
            if (s.id == card) s.name = "Carte SD";
        open();
        auto counted = count_pending(*device_, state_file_, ImportOptions{}, control_);
        ASSERT_TRUE(counted.has_value());
        EXPECT_EQ(*counted, 0u);
        auto again = run();
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_EQ(again->already_imported, 1u);
        EXPECT_TRUE(again->transfer.files.empty());
        EXPECT_EQ(files_in(dest_), (std::set<std::string>{"IMG_001.jpg"}));
        // Marking it again adds no second record of it.
        auto marked = mark_imported(device_->key(), state_file_, {MarkItem{card, "/" + path, 500, taken}},
                                    cards_of(*device_->storages()));
        ASSERT_TRUE(marked.has_value());
        EXPECT_EQ(*marked, 0u);
    }
}

} // namespace
} // namespace qx::import
