// Finding new photos and videos: the scan, the pending list and the folder
// each file goes into.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device_support_test.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "mock/phone.hpp"

namespace qx::import {
namespace {

constexpr uint32_t SCAN_STORAGE = mock::INTERNAL_STORAGE;

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// which files were found.
std::vector<std::string> paths(const std::vector<device::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path);
    return out;
}

// Each test gets its own mock phone, an open device on it and an empty work folder. The device is
// declared after the phone and the link, so it is destroyed before them.
class ImportScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The files are chosen so that each rule of the scan has something to leave out: trashed
        // and pending names, a sound file and a document in a scanned folder, a hidden folder, and
        // a picture under Music. Times are out of step with the order of adding, and a.jpg and
        // b.jpg share the time 200, so that sorting by time and then by path shows.
        phone_.add_storage(SCAN_STORAGE, "Internal shared storage", 1'000'000'000, false);
        add("DCIM/Camera/b.jpg", 200);
        add("DCIM/Camera/a.jpg", 200);
        add("DCIM/Camera/clip.mp4", 150);
        add("DCIM/Camera/.trashed-1700000000-gone.jpg", 100);
        add("DCIM/Camera/.pending-1700000000-half.jpg", 100);
        add("DCIM/Camera/song.mp3", 100);
        add("DCIM/notes.pdf", 100);
        add("DCIM/.thumbnails/t.jpg", 50);
        add("Pictures/p.png", 300);
        add("Music/m.jpg", 10);
        device_.emplace(testing::open_mock(phone_, link_));
        // The test's name is part of the folder, so tests running side by side do not share a
        // history file. Removing it first clears what an aborted run left behind.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("import_scan_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void add(const std::string& path, int64_t mtime) {
        // A failed assertion returns from add alone, and SetUp carries on with the next file. It
        // still counts as a fatal failure in SetUp, so googletest then skips the test body. Every
        // file has size 10, which the history records below must match.
        ASSERT_TRUE(phone_.add_synthetic_file(SCAN_STORAGE, path, 10, 1, mtime).has_value()) << path;
    }

    mock::MockPhone phone_ = mock::MockPhone::new_();
    std::shared_ptr<testing::Link> link_ = std::make_shared<testing::Link>();
    std::optional<device::Device> device_;
    std::filesystem::path dir_;
    transfer::Control control_;
};

TEST_F(ImportScanTest, FindsEachMediaFileOnceOldestFirst) {
    ImportOptions options;
    // DCIM contains DCIM/Camera, so the camera files are reached twice and must be listed once.
    // One name has a leading slash and the other has none, and both are taken from the storage's
    // root. The absent folder adds nothing and is no error.
    options.folders = {"DCIM", "/DCIM/Camera", "Pictures", "Download"}; // no Download folder on this phone
    auto found = scan_media(*device_, options, control_);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    // Times run 150, 200, 200, 300. The tie at 200 is settled by path, as b.jpg was added to the
    // phone before a.jpg.
    EXPECT_EQ(paths(*found), (std::vector<std::string>{"/DCIM/Camera/clip.mp4", "/DCIM/Camera/a.jpg",
                                                       "/DCIM/Camera/b.jpg", "/Pictures/p.png"}));
}

// The trashed and pending files have the time 100, so if they were let through they would stand
// between t.jpg at 50 and clip.mp4 at 150.
TEST_F(ImportScanTest, HiddenPathsOnlyWhenAskedTrashAndPendingNever) {
    ImportOptions options;
    options.folders = {"DCIM"};
    options.include_hidden = true;
    auto found = scan_media(*device_, options, control_);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(paths(*found), (std::vector<std::string>{"/DCIM/.thumbnails/t.jpg", "/DCIM/Camera/clip.mp4",
                                                       "/DCIM/Camera/a.jpg", "/DCIM/Camera/b.jpg"}));
}

// An unknown storage gives an empty list and no error, so a caller can't tell it from a storage
// without media by the result alone.
TEST_F(ImportScanTest, StorageTheyDoNotHaveFindsNothing) {
    ImportOptions options;
    options.storage_id = 0x00990001;
    auto found = scan_media(*device_, options, control_);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
}

TEST_F(ImportScanTest, CancelledScanEndsWithTheCancelledError) {
    // The flag is raised before the scan starts, so the scan has to look at it itself and report
    // cancellation as an error, not as a short or empty list.
    control_.cancel->store(true);
    auto found = scan_media(*device_, ImportOptions{}, control_);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is(error::Error::Variant::Cancelled));
}

TEST_F(ImportScanTest, PendingLeavesOutWhatTheHistoryRecords) {
    // The data folder does not exist yet, so recording the first import has to create it.
    const auto state_file = dir_ / "data" / "imports.json";
    auto all = scan_media(*device_, ImportOptions{}, control_);
    ASSERT_TRUE(all.has_value());
    // Index 1 follows from the sorted order, with clip.mp4 first at 150. The next line guards
    // this, because the record below is built from this entry.
    const device::Entry& a = (*all)[1];
    ASSERT_EQ(a.path, "/DCIM/Camera/a.jpg");
    // A record of the same file, and one that differs only in size.
    ASSERT_TRUE(
        mark_imported(device_->key(), state_file,
                      {{a.storage_id, a.path, a.size, a.modified}, {SCAN_STORAGE, "/DCIM/Camera/b.jpg", 11, 200}})
            .has_value());
    // The record of a.jpg agrees in storage, path, size and time, so the file drops out. The one
    // for b.jpg says 11 bytes where the phone has 10, so b.jpg stays pending.
    auto pend = pending(*device_, state_file, ImportOptions{}, control_);
    ASSERT_TRUE(pend.has_value());
    EXPECT_EQ(paths(*pend),
              (std::vector<std::string>{"/DCIM/Camera/clip.mp4", "/DCIM/Camera/b.jpg", "/Pictures/p.png"}));
    // Another phone's records do not count.
    ASSERT_TRUE(
        mark_imported("Other|Phone|1", state_file, {{SCAN_STORAGE, "/DCIM/Camera/clip.mp4", 10, 150}}).has_value());
    // Still three: the record for clip.mp4 matches in every value but stands under another device
    // key. Both marks went into the same file.
    EXPECT_EQ(pending(*device_, state_file, ImportOptions{}, control_)->size(), 3u);
}

TEST_F(ImportScanTest, PendingFailsOnAnUnreadableHistoryAndLeavesItAlone) {
    const auto state_file = dir_ / "imports.json";
    // This is well-formed JSON, so the refusal comes from what the history lacks, not from broken
    // syntax. Taking it for an empty history would offer every file again, and a later write could
    // destroy the old content.
    std::ofstream(state_file) << "{}";
    auto pend = pending(*device_, state_file, ImportOptions{}, control_);
    ASSERT_FALSE(pend.has_value());
    EXPECT_TRUE(pend.error().is(error::Error::Variant::Io));
    EXPECT_TRUE(
        pend.error().message().starts_with("The import history at " + state_file.string() + " can't be read ("));
    std::ifstream in(state_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

TEST(ImportLayout, FolderByLocalDate) {
    // The offset function is given a time and returns the seconds to add to UTC, here two hours.
    auto plus_two = [](int64_t) -> int64_t { return 7200; };
    auto utc = [](int64_t) -> int64_t { return 0; };
    device::Entry e;
    e.modified = 1711927800; // 2024-03-31T23:30:00Z
    struct Case {
        Layout layout;
        std::function<int64_t(int64_t)> offset;
        std::optional<int64_t> modified;
        std::filesystem::path folder;
    };
    // With two hours added, 23:30 UTC on 31 March becomes 01:30 on 1 April, so both day and month
    // change. Times before 1970 round down to the earlier day: -1 is the last second of 1969,
    // where division towards zero would give 1 January 1970. The year keeps four digits, as in
    // 0001. An empty path means no subfolder, for the flat layout and for a file without a date.
    const Case cases[] = {
        {Layout::ByMonth, plus_two, 1711927800, std::filesystem::path("2024") / "04"},
        {Layout::ByDay, plus_two, 1711927800, "2024-04-01"},
        {Layout::ByMonth, utc, 1711927800, std::filesystem::path("2024") / "03"},
        {Layout::ByDay, utc, 1711927800, "2024-03-31"},
        {Layout::Flat, plus_two, 1711927800, ""},
        {Layout::ByMonth, plus_two, std::nullopt, ""},
        {Layout::ByDay, utc, -1, "1969-12-31"},
        {Layout::ByMonth, utc, 0, ""}, // a phone's "no date", as the copy's date takes it
        {Layout::ByDay, utc, 1, "1970-01-01"},
        {Layout::ByDay, utc, -62135596800, "0001-01-01"},
    };
    for (const auto& c : cases) {
        e.modified = c.modified;
        EXPECT_EQ(layout_folder(e, c.layout, c.offset), c.folder) << c.folder;
    }
}

// The count is the pending list's length for every history and option, and a
// folder the device listed already is counted from its listing cache.
TEST_F(ImportScanTest, CountPendingIsThePendingListsLengthReadFromTheListingCache) {
    const auto state_file = dir_ / "imports.json";
    ImportOptions hidden;
    hidden.folders = {"DCIM"};
    hidden.include_hidden = true;
    ImportOptions overlapping;
    overlapping.folders = {"DCIM", "/DCIM/Camera", "Pictures", "Download"};
    ImportOptions one_storage;
    one_storage.storage_id = 0x00990001;
    struct Case {
        const char* what;
        std::vector<MarkItem> recorded;
        ImportOptions options;
        uint64_t expected;
    };
    // The cases share one history file and their records add up, so their order matters. The last
    // case does not list a.jpg, because the case before it recorded that file already. The first
    // four run before any history exists, which counts as an empty one.
    const std::vector<Case> cases = {
        {"no history", {}, ImportOptions{}, 4},
        {"hidden paths asked for", {}, hidden, 4},
        {"a folder and its subfolder", {}, overlapping, 4},
        {"a storage the phone lacks", {}, one_storage, 0},
        {"two recorded, one of them with another size",
         {{SCAN_STORAGE, "/DCIM/Camera/a.jpg", 10, 200}, {SCAN_STORAGE, "/DCIM/Camera/b.jpg", 11, 200}},
         ImportOptions{},
         3},
        {"everything recorded",
         {{SCAN_STORAGE, "/DCIM/Camera/b.jpg", 10, 200},
          {SCAN_STORAGE, "/DCIM/Camera/clip.mp4", 10, 150},
          {SCAN_STORAGE, "/Pictures/p.png", 10, 300}},
         ImportOptions{},
         0},
    };
    for (const Case& c : cases) {
        if (!c.recorded.empty()) {
            ASSERT_TRUE(mark_imported(device_->key(), state_file, c.recorded).has_value());
        }
        // Listing first fills the cache with the folders that the count will need. Clearing the
        // link's counters afterwards leaves only the count's own traffic in the checks below.
        auto listed = pending(*device_, state_file, c.options, control_);
        ASSERT_TRUE(listed.has_value()) << c.what << ": " << listed.error().message();
        link_->clear();
        auto counted = count_pending(*device_, state_file, c.options, control_);
        ASSERT_TRUE(counted.has_value()) << c.what << ": " << counted.error().message();
        EXPECT_EQ(*counted, listed->size()) << c.what;
        EXPECT_EQ(*counted, c.expected) << c.what;
        EXPECT_EQ(link_->count(0x1008) + link_->count(0x9805), 0u)
            << c.what << ": the listed folders are counted from the cache, each checked by its handles";
        // A phone whose serial tells it apart, without a card: nothing is
        // uncertain and no file's bytes are read.
        EXPECT_EQ(link_->count(0x1009) + link_->count(0x101B) + link_->count(0x95C1), 0u) << c.what;
    }

    // A folder the cache lost is read from the phone again.
    device_->invalidate_all();
    link_->clear();
    // Zero, because the last case left all four files recorded. The counter on the next line shows
    // that the phone was asked again all the same.
    EXPECT_EQ(count_pending(*device_, state_file, ImportOptions{}, control_).value(), 0u);
    EXPECT_GT(link_->count(0x1007), 0u);
    // The flag stays raised from here on, so this has to be the last step of the test.
    control_.cancel->store(true);
    auto cancelled = count_pending(*device_, state_file, ImportOptions{}, control_);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(cancelled.error().is(error::Error::Variant::Cancelled));
}

// A folder with more children than the cache keeps for a scan is read object
// by object and kept nowhere; the scan and the count find the same files
// whatever the bound, and a folder within it is kept as before. The window's
// own reading of a folder keeps it whatever its size.
TEST_F(ImportScanTest, AFolderTooBigToKeepIsScannedWithoutBeingKept) {
    const auto state_file = dir_ / "imports.json";
    // The handles, learnt before: finding a folder by its path lists the
    // folders on the way.
    std::map<std::string, uint32_t> handles;
    for (const char* path : {"/DCIM/Camera", "/DCIM", "/Pictures"})
        handles[path] = device_->stat(SCAN_STORAGE, path).value().handle;
    // Looks in the cache by handle, under its lock. Finding the handle by path here would itself
    // list folders and so change what is being checked.
    const auto kept = [&](const char* path) {
        std::lock_guard lock(device_->shared()->cache_lock);
        return device_->shared()->children_cache.contains({SCAN_STORAGE, handles.at(path)});
    };
    ImportOptions hidden;
    hidden.folders = {"DCIM"};
    hidden.include_hidden = true;
    struct Case {
        size_t limit;
        bool camera_kept;   // six children
        bool dcim_kept;     // three
        bool pictures_kept; // one
    };
    // A folder is kept when its number of children is within the limit. At 2 only Pictures with
    // its one child fits; at 5 DCIM with three fits too, but Camera with six does not.
    const Case cases[] = {{0, false, false, false},
                          {2, false, false, true},
                          {5, false, true, true},
                          {device::Shared::SCAN_KEEP_LIMIT, true, true, true}};
    for (const Case& c : cases) {
        for (const ImportOptions& options : {ImportOptions{}, hidden}) {
            // The reference list is read with an empty cache and the usual limit, so it does not
            // depend on the limit under test.
            device_->invalidate_all();
            device_->shared()->scan_keep_limit.store(device::Shared::SCAN_KEEP_LIMIT);
            const auto all = scan_media(*device_, options, control_);
            ASSERT_TRUE(all.has_value()) << all.error().message();

            // Without this the folders kept by the reference scan would still be there, and the
            // checks of what the count keeps would prove nothing.
            device_->invalidate_all();
            device_->shared()->scan_keep_limit.store(c.limit);
            const auto counted = count_pending(*device_, state_file, options, control_);
            ASSERT_TRUE(counted.has_value()) << c.limit << ": " << counted.error().message();
            EXPECT_EQ(*counted, all->size()) << c.limit;
            EXPECT_EQ(kept("/DCIM/Camera"), c.camera_kept) << c.limit;
            EXPECT_EQ(kept("/DCIM"), c.dcim_kept) << c.limit;
            // The hidden options scan DCIM alone, so Pictures is not read in that round and its
            // state says nothing about the limit.
            if (options.folders != hidden.folders) EXPECT_EQ(kept("/Pictures"), c.pictures_kept) << c.limit;

            device_->invalidate_all();
            const auto found = scan_media(*device_, options, control_);
            ASSERT_TRUE(found.has_value()) << c.limit << ": " << found.error().message();
            EXPECT_EQ(paths(*found), paths(*all)) << c.limit;
        }
        // Runs on whatever the last scan left in the cache, so kept folders and folders read
        // afresh may mix in one count.
        EXPECT_EQ(count_pending(*device_, state_file, ImportOptions{}, control_).value(), 4u) << c.limit;
    }

    device_->invalidate_all();
    device_->shared()->scan_keep_limit.store(0);
    auto page = device_->list_page(SCAN_STORAGE, "/DCIM/Camera", 0, 2);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    // The total covers all children of the folder, trashed and pending files included, not just
    // the two asked for.
    EXPECT_EQ(page->total, 6u);
    EXPECT_TRUE(kept("/DCIM/Camera")) << "the window's reading keeps it";
    // DCIM needs no page of its own, as it is listed on the way to the folders below it.
    for (const char* path : {"/DCIM/.thumbnails", "/Pictures"})
        ASSERT_TRUE(device_->list_page(SCAN_STORAGE, path, 0, 2).has_value()) << path;
    link_->clear();
    EXPECT_EQ(count_pending(*device_, state_file, ImportOptions{}, control_).value(), 4u);
    EXPECT_EQ(link_->count(0x1008) + link_->count(0x9805), 0u)
        << "a kept folder is counted from the cache, whatever its size, checked by its handles";
}

// A history that is not a regular file (a pipe nobody writes to, a link to an
// endless device) cannot be read, at once, for the list, the count and the
// import alike; it is left where it is.
TEST_F(ImportScanTest, AHistoryThatIsNoRegularFileCannotBeReadAndNothingWaitsOnIt) {
    const auto fifo = dir_ / "fifo" / "imports.json";
    const auto zero = dir_ / "zero" / "imports.json";
    std::filesystem::create_directories(fifo.parent_path());
    std::filesystem::create_directories(zero.parent_path());
    // Opening a pipe for reading waits until someone opens it for writing, and /dev/zero never
    // comes to an end. The kind of file therefore has to be checked before reading, or this test
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const auto& state_file : {fifo, zero}) {
        const std::string unreadable = "The import history at " + state_file.string() +
                                       " can't be read (not a regular file). Move it away to start over.";
        auto listed = pending(*device_, state_file, ImportOptions{}, control_);
        ASSERT_FALSE(listed.has_value());
        EXPECT_TRUE(listed.error().is(error::Error::Variant::Io));
        EXPECT_EQ(listed.error().message(), unreadable);
        auto counted = count_pending(*device_, state_file, ImportOptions{}, control_);
        ASSERT_FALSE(counted.has_value());
        EXPECT_EQ(counted.error().message(), unreadable);
        // The history is checked before anything is copied. The output folder must not even be
        // created, as the last line of the test confirms.
        auto imported = import_new(*device_, state_file, dir_ / "out", ImportOptions{}, control_, {});
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().message(), unreadable);
        // Recording must fail as well, and not replace the pipe or the link with a fresh file. The
        // checks after the loop look for both still in place.
        auto marked = mark_imported(device_->key(), state_file, {{SCAN_STORAGE, "/DCIM/Camera/a.jpg", 10, 200}});
        ASSERT_FALSE(marked.has_value());
        EXPECT_EQ(marked.error().message(), unreadable);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(zero));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

} // namespace
} // namespace qx::import
