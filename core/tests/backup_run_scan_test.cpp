// The first half of a backup run: the phone's name, the walk, the rule for
// changed files, scan-only reports, folders that cannot be listed, pausing and
// the refusal of another phone's backup folder.
#include <gtest/gtest.h>

#include "backup_run_support_test.hpp"

namespace qx::testing {
namespace {

using error::Error;

TEST(BackupRunRules, SameTimeAllowsWholeQuarterHoursUpToTwentySixHours) {
    struct Case {
        int64_t recorded, phone;
        bool same;
    };
    const Case cases[] = {
        {1700000000, 1700000000, true},  {1700000000, 1700003600, true},  {1700050400, 1700000000, true},
        {1700000000, 1700050401, false}, {1700000000, 1700000061, false}, {1700000000, 1700051300, true},
        {1700093600, 1700000000, true},  {1700000000, 1700094500, false}, {0, 1700000061, true},
        {1700000061, 0, true},           {INT64_MIN, INT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backup::same_time(c.recorded, c.phone), c.same) << c.recorded << " " << c.phone;
}

TEST(BackupRunRules, ClassifyFollowsTheRecordAndTheLocalFile) {
    using K = backup::ActionKind;
    const backup::FileRecord rec{1, "/a", 10, 1700000000, "S/a", 0, std::nullopt};
    struct Case {
        bool has_record;
        uint64_t phone_size;
        int64_t phone_time;
        std::optional<uint64_t> local;
        K kind;
        bool exists;
    };
    const Case cases[] = {
        {true, 11, 1700000000, 10, K::Changed, true},
        {true, 11, 1700000000, std::nullopt, K::Changed, false},
        {true, 10, 1700000061, 10, K::Changed, true},
        {true, 10, 1700003600, std::nullopt, K::New, false},
        {true, 10, 1700000000, 10, K::Unchanged, true},
        {true, 10, 1700007200, 10, K::Changed, true},
        {true, 10, 1700007200, std::nullopt, K::Changed, false},
        {true, 10, 0, 3, K::New, true},
        {false, 10, 5, std::nullopt, K::New, false},
        {false, 10, 5, 10, K::Adopted, true},
        {false, 10, 5, 4, K::Changed, true},
    };
    // The run shows a zone change of one hour: most of its files moved so,
    // the others by no whole number of quarter hours.
    time::ZoneShift shift;
    for (int i = 0; i < 3; ++i) shift.add(1700000000, 1700003600);
    shift.add(1700000000, 1700000061);
    for (const Case& c : cases) {
        const auto a = backup::classify(c.has_record ? &rec : nullptr, c.phone_size, c.phone_time, c.local, shift);
        EXPECT_EQ(a.kind, c.kind) << c.phone_time;
        EXPECT_EQ(a.exists, c.exists) << c.phone_time;
        // Only a copy of the phone's size whose time alone moved may be the same file.
        EXPECT_EQ(a.compare, c.has_record && c.phone_size == 10 &&
                                 (c.phone_time == 1700000061 || c.phone_time == 1700007200) && c.local == 10u);
    }
}

// A zone change moves every file's time by the same amount; an edit moves
// one, or a few. A move of whole quarter hours counts as a zone change only
// on evidence an edit can't give: several files show it, most of the files a
// run compares, none kept its time, and no bytes compared say otherwise.
TEST(BackupRunRules, TheZoneShiftIsTheMoveSeveralFilesShowAndNoneContradicts) {
    struct Case {
        const char* what;
        std::vector<int64_t> moves;
        bool other_bytes; // a file that shows the move was found to hold other bytes
        std::optional<int64_t> shown;
    };
    const Case cases[] = {
        {"nothing compared", {}, false, std::nullopt},
        {"every file an hour later", {3600, 3600, 3600}, false, 3600},
        {"two files an hour later", {3600, 3600}, false, 3600},
        {"one file of four an hour later", {0, 0, 0, 3600}, false, std::nullopt},
        {"three of four, the fourth edited since", {3600, 3600, 3600, 61}, false, 3600},
        {"three of four, the fourth another zone's move", {3600, 3600, 3600, 7200}, false, 3600},
        {"three of four, the fourth kept its time", {3600, 3600, 3600, 0}, false, std::nullopt},
        {"half is not most", {3600, 3600, 61, 61}, false, std::nullopt},
        {"one file alone", {-50400}, false, std::nullopt},
        {"every file an hour later, one with other bytes", {3600, 3600, 3600}, true, std::nullopt},
        {"moves of no zone change", {61, 61, 61}, false, std::nullopt},
        {"beyond the world's zones", {94500, 94500}, false, std::nullopt},
        {"nothing moved", {0, 0}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        time::ZoneShift shift;
        for (int64_t m : c.moves) shift.add(1700000000, 1700000000 + m);
        if (c.other_bytes) {
            EXPECT_TRUE(shift.candidate()) << c.what;
            shift.refute();
        }
        EXPECT_EQ(shift.shown(), c.shown) << c.what;
        if (c.shown) {
            EXPECT_TRUE(shift.explains(1700000000, 1700000000 + *c.shown)) << c.what;
            EXPECT_FALSE(shift.explains(1700000000, 1700000000 + *c.shown + 900)) << c.what;
        }
    }
}

TEST(BackupRunRules, PhoneNameComesFromOptionsThenFriendlyNameThenModel) {
    EXPECT_EQ(backup::choose_name(" Kim ", "Pixel", "Model"), " Kim ");
    EXPECT_EQ(backup::choose_name("   ", "AnDrOiD", "Model"), "Model");
    EXPECT_EQ(backup::choose_name(std::nullopt, "Kim's Pixel", "Model"), "Kim's Pixel");
    EXPECT_EQ(backup::choose_name(std::nullopt, "", "Model"), "Model");
    EXPECT_EQ(backup::choose_name(std::nullopt, std::nullopt, "Model"), "Model");
}

struct BackupRunScan : BackupFixture {
    BackupRunScan() {
        add("/DCIM/Camera/IMG_1.jpg", fill(100, 1));
        add("/DCIM/a.jpg", fill(10, 2));
        add("/Private/secret.txt", fill(20, 3));
        add("/top.txt", fill(5, 4));
    }
};

TEST_F(BackupRunScan, ScanOnlyWritesNothingAndReportsWhatABackupWouldDo) {
    options.scan_only = true;
    options.exclude = {{mock::INTERNAL_STORAGE, "/Private"}, {mock::INTERNAL_STORAGE, "/DCIM/a.jpg"}};
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(exists_local(folder));
    EXPECT_EQ(r->found, 2u);
    EXPECT_EQ(r->found_bytes, 105u);
    EXPECT_EQ(r->new_files, 2u);
    EXPECT_EQ(r->replaced, 0u);
    EXPECT_EQ(r->transfer, transfer::TransferReport{});
    const std::vector<backup::FolderRow> rows = {
        {mock::INTERNAL_STORAGE, "/", 1, 5, 1, 5, false},
        {mock::INTERNAL_STORAGE, "/DCIM", 1, 10, 1, 10, true},
        {mock::INTERNAL_STORAGE, "/DCIM/Camera", 1, 100, 1, 100, false},
        {mock::INTERNAL_STORAGE, "/Private", 1, 20, 1, 20, true},
    };
    EXPECT_EQ(r->folders, rows);
    ASSERT_FALSE(progress.empty());
    transfer::Progress last;
    last.bytes_total = 105;
    last.files_done = 2;
    last.files_total = 2;
    last.phase = "scanning";
    EXPECT_EQ(progress.back(), last);
}

// A file whose size the phone can't tell counts as found, but adds nothing to
// the sums the room checks read; the report and its folder's row count it as
// one of unknown size.
TEST_F(BackupRunScan, AFileOfUnknownSizeStaysOutOfTheSums) {
    ASSERT_TRUE(phone.add_synthetic_file(mock::INTERNAL_STORAGE, "DCIM/endless.bin", UINT64_MAX, 3, 1700000000));
    options.scan_only = true;
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->found, 5u);
    EXPECT_EQ(r->new_files, 5u);
    EXPECT_EQ(r->found_bytes, 135u);
    EXPECT_EQ(r->to_copy_bytes, 135u);
    EXPECT_EQ(r->unknown_sizes, 1u);
    const std::vector<backup::FolderRow> rows = {
        {mock::INTERNAL_STORAGE, "/", 1, 5, 1, 5, false, 0},
        {mock::INTERNAL_STORAGE, "/DCIM", 2, 10, 2, 10, false, 1},
        {mock::INTERNAL_STORAGE, "/DCIM/Camera", 1, 100, 1, 100, false, 0},
        {mock::INTERNAL_STORAGE, "/Private", 1, 20, 1, 20, false, 0},
    };
    EXPECT_EQ(r->folders, rows);
}

TEST_F(BackupRunScan, RealRunDoesNotListAnExcludedFolder) {
    options.exclude = {{mock::INTERNAL_STORAGE, "/private"}};
    open();
    const uint32_t priv = *phone.lock()->find(mock::INTERNAL_STORAGE, "Private");
    auto r = run();
    ASSERT_TRUE(r);
    for (const SentCommand& c : link->commands()) {
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES) {
            EXPECT_NE(c.params.at(2), priv);
        }
        // The folder's own properties are read with the root's objects; its
        // objects are never listed.
        if (c.code == ptp::codes::op::GET_OBJECT_PROP_LIST && c.params.at(4) == 1) {
            EXPECT_NE(c.params.at(0), priv);
        }
    }
    EXPECT_EQ(r->found, 3u);
}

TEST_F(BackupRunScan, UnlistableFolderIsSkippedAndItsRecordsAreNotMissing) {
    ASSERT_TRUE(run());
    const uint32_t dcim = *phone.lock()->find(mock::INTERNAL_STORAGE, "DCIM");
    link->answer = [dcim](const SentCommand& c) -> std::optional<Answer> {
        if ((c.code == ptp::codes::op::GET_OBJECT_HANDLES && c.params.size() > 2 && c.params[2] == dcim) ||
            (c.code == ptp::codes::op::GET_OBJECT_PROP_LIST && !c.params.empty() && c.params[0] == dcim))
            return Answer{std::nullopt, 0x2002, {}};
        return std::nullopt;
    };
    LogCapture log;
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(log.contains("backup: can't list /DCIM: "));
    EXPECT_EQ(r->missing, 0u);
    EXPECT_EQ(r->found, 2u);
    EXPECT_EQ(index().size(), 4u);
}

TEST_F(BackupRunScan, PhoneUnpluggedDuringTheWalkEndsTheRunBeforeAnythingIsWritten) {
    open();
    const uint32_t dcim = *phone.lock()->find(mock::INTERNAL_STORAGE, "DCIM");
    link->answer = [this, dcim](const SentCommand& c) -> std::optional<Answer> {
        if ((c.code == ptp::codes::op::GET_OBJECT_HANDLES && c.params.size() > 2 && c.params[2] == dcim) ||
            (c.code == ptp::codes::op::GET_OBJECT_PROP_LIST && !c.params.empty() && c.params[0] == dcim))
            phone.disconnect();
        return std::nullopt;
    };
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Disconnected)) << r.error().message();
    EXPECT_FALSE(exists_local(backup::manifest_path(folder)));
    EXPECT_FALSE(exists_local(local("Internal storage")));
}

TEST_F(BackupRunScan, CancelWhilePausedEndsTheWalk) {
    *control.pause = true;
    hooks.sleep = [this](std::chrono::milliseconds) { *control.cancel = true; };
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Cancelled));
    EXPECT_FALSE(exists_local(backup::manifest_path(folder)));
}

TEST_F(BackupRunScan, AnotherPhonesFolderIsRefused) {
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {"", "This folder holds the backup of another phone. Choose another folder."},
             {"Sam", "This folder holds the backup of Sam. Choose another folder."}}) {
        backup::Manifest other;
        other.device.key = "Samsung|SM-G|123";
        other.device.name = name;
        fs::create_directories(folder / ".vantorell");
        ASSERT_TRUE(other.save(folder));
        auto r = run();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(Error::Variant::InvalidArgument));
        EXPECT_EQ(r.error().text(), message);
        EXPECT_FALSE(exists_local(backup::files_path(folder)));
    }
}

TEST_F(BackupRunScan, UnreadableRecordEndsTheRunBeforeAnythingIsWritten) {
    write_local(backup::manifest_path(folder), std::string("{not json"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(read_text(backup::manifest_path(folder)), "{not json");
    EXPECT_FALSE(exists_local(local("Internal storage")));
}

TEST_F(BackupRunScan, ChangedTimeBeyondTheToleranceIsCopiedAgain) {
    ASSERT_TRUE(run());
    change("/top.txt", fill(5, 4), 1700000000 + 3600);
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->changed_files, 0u);
    EXPECT_EQ(index().at("Internal storage/top.txt").m, 1700000000 + 3600);
    change("/top.txt", fill(5, 4), 1700000000 + 3661);
    r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->changed_files, 1u);
}

// A phone's dates carry no zone and are read in this computer's zone: after
// the computer or the phone changed zone, every file's time reads up to 26
// hours off, all by the same amount. A file whose time moved so is not
// changed, whatever the others did, when its bytes are the same; an edit that
// kept the size is changed however its time moved, alone (a one-file backup)
// or with most of the files, and keeps its old copy as an older version. A
// time moved by no whole number of quarter hours is copied again, and keeps
// no older version when the bytes are the same.
TEST_F(BackupRunScan, AnEditIsNeverAZoneChangeByItself) {
    struct File {
        const char* path;
        size_t size;
        uint8_t seed;
    };
    const File files[4] = {
        {"/DCIM/Camera/IMG_1.jpg", 100, 1}, {"/DCIM/a.jpg", 10, 2}, {"/Private/secret.txt", 20, 3}, {"/top.txt", 5, 4}};
    const std::optional<int64_t> gone = std::nullopt; // the file is not on the phone
    struct Case {
        const char* what;
        std::optional<int64_t> moves[4]; // how far each file's time moved since the last backup
        bool edited[4];                  // the file holds other bytes of the same size
    };
    const Case cases[] = {
        {"same zone", {0, 0, 0, 0}, {}},
        {"a whole zone change", {3600, 3600, 3600, 3600}, {}},
        {"a whole zone change of 9.5 hours", {-34200, -34200, -34200, -34200}, {}},
        {"one file 7.5 hours later with equal bytes", {0, 0, 0, 27000}, {}},
        {"one file 14 hours earlier with equal bytes", {0, 0, 0, -50400}, {}},
        {"one file 23 hours later (New Zealand to Hawaii) with equal bytes", {0, 0, 0, 82800}, {}},
        {"one file 26 hours earlier with equal bytes", {0, 0, 0, -93600}, {}},
        {"one file an hour later with other bytes", {0, 0, 0, 3600}, {false, false, false, true}},
        {"a real change of the same size a minute later", {0, 0, 0, 61}, {false, false, false, true}},
        {"only the time moved, by a minute", {0, 0, 0, 61}, {}},
        {"a zone change and one file two hours later with other bytes",
         {3600, 3600, 3600, 7200},
         {false, false, false, true}},
        {"a zone change and one file two hours later with equal bytes", {3600, 3600, 3600, 7200}, {}},
        {"a one-file backup edited an hour later", {gone, gone, gone, 3600}, {false, false, false, true}},
        {"a one-file backup an hour later with equal bytes", {gone, gone, gone, 3600}, {}},
        {"three of four edited an hour later", {3600, 3600, 3600, 0}, {true, true, true, false}},
        {"every file edited an hour later", {3600, 3600, 3600, 3600}, {true, true, true, true}},
    };
    const fs::path base = folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder = base.string() + " " + std::to_string(++n);
        for (int k = 0; k < 4; ++k) {
            phone.phone_removes(mock::INTERNAL_STORAGE, files[k].path);
            if (c.moves[k]) add(files[k].path, fill(files[k].size, files[k].seed), 1700000000);
        }
        ASSERT_TRUE(run());
        std::vector<std::string> changed;
        uint64_t edited = 0;
        for (int k = 0; k < 4; ++k) {
            if (!c.moves[k]) continue;
            change(files[k].path,
                   fill(files[k].size, static_cast<uint8_t>(c.edited[k] ? files[k].seed + 100 : files[k].seed)),
                   1700000000 + *c.moves[k]);
            if (c.edited[k] || !time::zone_shift_apart(0, *c.moves[k])) changed.push_back(files[k].path);
            edited += c.edited[k];
        }

        options.scan_only = true;
        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->changed_files, changed.size());

        options.scan_only = false;
        r = run();
        ASSERT_TRUE(r) << r.error().message();
        std::vector<std::string> copied = sources(r->transfer);
        std::sort(copied.begin(), copied.end());
        std::sort(changed.begin(), changed.end());
        EXPECT_EQ(copied, changed);
        EXPECT_EQ(r->replaced, edited);
        EXPECT_EQ(exists_local(local("Older versions")), edited > 0);
        for (int k = 0; k < 4; ++k) {
            if (!c.moves[k]) continue;
            const std::string rel = "Internal storage" + std::string(files[k].path);
            EXPECT_EQ(read_local(local(rel)),
                      fill(files[k].size, static_cast<uint8_t>(c.edited[k] ? files[k].seed + 100 : files[k].seed)))
                << rel;
            EXPECT_EQ(index().at(rel).m, 1700000000 + *c.moves[k]) << rel;
        }

        // Settled: the next run copies nothing.
        r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->transfer.files.size(), 0u);
        EXPECT_EQ(r->replaced, 0u);
    }
}

// The bytes that decide whether a file whose time alone moved is the same are
// read once: a scan that finds the same phone file and the same copy again
// (the backup sheet opened twice) remembers the answer, and reads again only
// when either changes.
TEST_F(BackupRunScan, AScanRemembersTheBytesItCompared) {
    const Bytes video = fill(3 << 20, 7);
    change("/DCIM/clip.mp4", video);
    ASSERT_TRUE(run());
    change("/DCIM/clip.mp4", video, 1700000000 + 3600);
    options.scan_only = true;
    const size_t before = reads();
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->changed_files, 0u);
    const size_t once = reads() - before;
    EXPECT_EQ(once, 3u);
    r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->changed_files, 0u);
    EXPECT_EQ(reads() - before, once);

    // Other bytes under the same size and time are read again once the copy
    // changed, and tell the edit.
    Bytes edited = video;
    edited[5] ^= 1;
    write_local(local("Internal storage/DCIM/clip.mp4"), edited);
    r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->changed_files, 1u);
    EXPECT_GT(reads() - before, once);
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

// A memory card put in the slot of another keeps the slot's storage id and
// label. Its photo with the name, size and time of one the old card's backup
// holds is copied into a folder of the new card's own, the old card's copies
// are not taken for files gone from the phone, and the old card comes back
// to its own folder. A manifest written before cards were told apart learns
// the capacity of the card in the slot.
TEST(BackupRunCards, ACardSwappedIntoTheSameSlotIsBackedUpAsAnotherCard) {
    BackupBase b;
    constexpr uint32_t card = mock::SD_CARD_STORAGE;
    const std::string path = "DCIM/Camera/IMG_1.jpg";
    b.phone.add_storage(card, "SD card", 64'000'000'000, true);
    ASSERT_TRUE(b.phone.add_file(card, path, bytes_of("old card photo"), 1700000000));
    b.options.storages = std::vector<uint32_t>{card};
    const auto swap = [&](uint64_t capacity, const std::optional<std::string>& content) {
        b.phone.phone_removes(card, path);
        for (auto& s : b.phone.lock()->storages)
            if (s.id == card) s.capacity = capacity;
        if (content) {
            ASSERT_TRUE(b.phone.add_file(card, path, bytes_of(*content), 1700000000));
        }
        b.open();
    };
    auto first = b.run();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(read_text(b.local("SD card/" + path)), "old card photo");
    ASSERT_EQ(b.manifest().storages.size(), 1u);
    EXPECT_EQ(b.manifest().storages[0].capacity, 64'000'000'000u);

    swap(32'000'000'000, "new card photo");
    auto second = b.run();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->unchanged, 0u);
    EXPECT_EQ(second->transfer.files.size(), 1u);
    EXPECT_EQ(read_text(b.local("SD card 2/" + path)), "new card photo");
    EXPECT_EQ(read_text(b.local("SD card/" + path)), "old card photo");
    EXPECT_EQ(second->missing, 0u);

    // An empty card of the second kind: only its own photo is gone.
    swap(32'000'000'000, std::nullopt);
    auto empty = b.run();
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty->missing, 1u);
    ASSERT_EQ(empty->missing_files.size(), 1u);
    EXPECT_EQ(empty->missing_files[0].local, "SD card 2/" + path);

    // The first card back: its photo is in its folder, unchanged.
    swap(64'000'000'000, "old card photo");
    auto back = b.run();
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->unchanged, 1u);
    EXPECT_TRUE(back->transfer.files.empty());
    EXPECT_EQ(back->missing, 0u);

    // A manifest without capacities takes the card in the slot for its card
    // and learns its capacity.
    auto older = b.manifest();
    for (auto& s : older.storages) s.capacity = 0;
    older.storages.pop_back();
    ASSERT_TRUE(older.save(b.folder));
    auto learnt = b.run();
    ASSERT_TRUE(learnt) << learnt.error().message();
    EXPECT_EQ(learnt->unchanged, 1u);
    ASSERT_EQ(b.manifest().storages.size(), 1u);
    EXPECT_EQ(b.manifest().storages[0].capacity, 64'000'000'000u);
}

// The storage's description is the phone's wording for people: a phone set
// to another language calls the same card "Carte SD". The card keeps its
// folder and its photo stays backed up; a card of another capacity in the
// slot still gets a folder of its own.
TEST(BackupRunCards, ACardWhoseDescriptionChangesKeepsItsFolder) {
    BackupBase b;
    constexpr uint32_t card = mock::SD_CARD_STORAGE;
    const std::string path = "DCIM/Camera/IMG_1.jpg";
    b.phone.add_storage(card, "SD card", 64'000'000'000, true);
    ASSERT_TRUE(b.phone.add_file(card, path, bytes_of("card photo"), 1700000000));
    b.options.storages = std::vector<uint32_t>{card};
    auto first = b.run();
    ASSERT_TRUE(first) << first.error().message();

    for (auto& s : b.phone.lock()->storages)
        if (s.id == card) s.name = "Carte SD";
    b.open();
    auto renamed = b.run();
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->unchanged, 1u);
    EXPECT_TRUE(renamed->transfer.files.empty());
    EXPECT_EQ(renamed->missing, 0u);
    ASSERT_EQ(b.manifest().storages.size(), 1u);
    EXPECT_EQ(b.manifest().storages[0].folder, "SD card");
    EXPECT_FALSE(fs::exists(b.local("Carte SD")));

    for (auto& s : b.phone.lock()->storages)
        if (s.id == card) s.capacity = 32'000'000'000;
    b.open();
    auto other = b.run();
    ASSERT_TRUE(other) << other.error().message();
    EXPECT_EQ(other->unchanged, 0u);
    EXPECT_EQ(b.manifest().storages.size(), 2u);
    EXPECT_EQ(read_text(b.local("Carte SD/" + path)), "card photo");
}

} // namespace
} // namespace qx::testing
