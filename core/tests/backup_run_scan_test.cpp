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
    // The run shows a zone change of one hour: most of its files moved so.
    time::ZoneShift shift;
    for (int i = 0; i < 3; ++i) shift.add(1700000000, 1700003600);
    shift.add(1700000000, 1700000000);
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
// one. A move of whole quarter hours counts as a zone change only where most
// of the files a run compares show it.
TEST(BackupRunRules, TheZoneShiftIsTheMoveMostComparedFilesShow) {
    struct Case {
        const char* what;
        std::vector<int64_t> moves;
        std::optional<int64_t> shown;
    };
    const Case cases[] = {
        {"nothing compared", {}, std::nullopt},
        {"every file an hour later", {3600, 3600, 3600}, 3600},
        {"one file of four an hour later", {0, 0, 0, 3600}, std::nullopt},
        {"three of four", {3600, 3600, 3600, 61}, 3600},
        {"half is not most", {3600, 3600, 0, 0}, std::nullopt},
        {"one file alone", {-50400}, -50400},
        {"moves of no zone change", {61, 61, 61}, std::nullopt},
        {"beyond the world's zones", {94500, 94500}, std::nullopt},
        {"nothing moved", {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        time::ZoneShift shift;
        for (int64_t m : c.moves) shift.add(1700000000, 1700000000 + m);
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
        if (c.code == ptp::codes::op::GET_OBJECT_PROP_LIST) {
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

// A whole zone change moves every file; a file edited into other bytes of
// the same size an hour later is a real change, and one whose bytes stayed
// the same is not, whatever the others did.
TEST_F(BackupRunScan, AnHourLaterIsAnEditUnlessTheRunShowsAZoneChangeOrTheBytesAreTheSame) {
    struct Case {
        const char* what;
        int64_t others;   // how far the other three files moved
        bool other_bytes; // top.txt holds other bytes
        int64_t top;      // how far top.txt moved
        bool changed;
    };
    const Case cases[] = {
        {"a whole zone change", 3600, false, 3600, false},
        {"a whole zone change of 9.5 hours", -34200, false, -34200, false},
        {"one file an hour later with other bytes", 0, true, 3600, true},
        {"one file an hour later with equal bytes", 0, false, 3600, false},
        {"a zone change and one file two hours later with other bytes", 3600, true, 7200, true},
        {"a zone change and one file two hours later with equal bytes", 3600, false, 7200, false},
    };
    const fs::path base = folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder = base.string() + " " + std::to_string(++n);
        change("/DCIM/Camera/IMG_1.jpg", fill(100, 1));
        change("/DCIM/a.jpg", fill(10, 2));
        change("/Private/secret.txt", fill(20, 3));
        change("/top.txt", fill(5, 4));
        ASSERT_TRUE(run());
        change("/DCIM/Camera/IMG_1.jpg", fill(100, 1), 1700000000 + c.others);
        change("/DCIM/a.jpg", fill(10, 2), 1700000000 + c.others);
        change("/Private/secret.txt", fill(20, 3), 1700000000 + c.others);
        const Bytes now = c.other_bytes ? fill(5, 9) : fill(5, 4);
        change("/top.txt", now, 1700000000 + c.top);

        options.scan_only = true;
        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->changed_files, c.changed ? 1u : 0u);

        options.scan_only = false;
        r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->changed_files, c.changed ? 1u : 0u);
        EXPECT_EQ(sources(r->transfer), c.changed ? std::vector<std::string>{"/top.txt"} : std::vector<std::string>{});
        EXPECT_EQ(r->replaced, c.changed ? 1u : 0u);
        EXPECT_EQ(read_local(local("Internal storage/top.txt")), now);
        EXPECT_EQ(index().at("Internal storage/top.txt").m, 1700000000 + c.top);
        EXPECT_EQ(index().at("Internal storage/DCIM/a.jpg").m, 1700000000 + c.others);
    }
}

// A phone's dates carry no zone and are read in this computer's zone: after
// the computer or the phone changed zone, every file's time reads up to 26
// hours off. Such a file is not changed; one whose time moved otherwise is
// copied, and its old copy becomes an older version only when the bytes
// differ.
TEST_F(BackupRunScan, AZoneChangeCopiesNothingAgainAndKeepsOnlyRealOlderVersions) {
    struct Case {
        const char* what;
        int64_t shift;
        bool same_bytes;
        bool changed;
    };
    const Case cases[] = {
        {"same zone", 0, true, false},           {"7.5 hours", 27000, true, false},
        {"14 hours", -50400, true, false},       {"23 hours, New Zealand to Hawaii", 82800, true, false},
        {"26 hours", -93600, true, false},       {"a real change of the same size", 61, false, true},
        {"only the time moved", 61, true, true},
    };
    const fs::path base = folder;
    int n = 0;
    for (const Case& c : cases) {
        folder = base.string() + " " + std::to_string(++n);
        change("/top.txt", fill(5, 4));
        ASSERT_TRUE(run()) << c.what;
        const Bytes now = c.same_bytes ? fill(5, 4) : fill(5, 9);
        change("/top.txt", now, 1700000000 + c.shift);

        options.scan_only = true;
        auto r = run();
        ASSERT_TRUE(r) << c.what << ": " << r.error().message();
        EXPECT_EQ(r->changed_files, c.changed ? 1u : 0u) << c.what;
        EXPECT_EQ(r->unchanged, c.changed ? 3u : 4u) << c.what;

        options.scan_only = false;
        r = run();
        ASSERT_TRUE(r) << c.what << ": " << r.error().message();
        EXPECT_EQ(sources(r->transfer), c.changed ? std::vector<std::string>{"/top.txt"} : std::vector<std::string>{})
            << c.what;
        const bool older = c.changed && !c.same_bytes;
        EXPECT_EQ(r->replaced, older ? 1u : 0u) << c.what;
        EXPECT_EQ(exists_local(local("Older versions")), older) << c.what;
        EXPECT_EQ(read_local(local("Internal storage/top.txt")), now) << c.what;
        EXPECT_EQ(index().at("Internal storage/top.txt").m, 1700000000 + c.shift) << c.what;
    }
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

} // namespace
} // namespace qx::testing
