/*
 * Checks the parts of a backup that need no phone and no disk: the JSON text of a report, the rows
 * that gather files by folder, and the folder names given to a phone's storages. Each test builds
 * plain values, passes them through one step and compares what comes out, order included.
 * assign_folders has two results, the pairs it returns and the entries it changes or adds in the
 * Manifest it is given, so its tests look at both. Running it again on the same Manifest stands
 * for the phone's next start.
 */
#include "backup/report.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

using namespace qx::backup;

namespace {

// Sets just the fields named here; a test that needs another, such as the capacity, sets it on the
// returned value.
qx::device::Storage report_storage(uint32_t id, std::string description, std::string label, bool removable) {
    qx::device::Storage s;
    s.id = id;
    s.description = std::move(description);
    s.volume_label = std::move(label);
    s.removable = removable;
    return s;
}

// Keeps the order of the pairs, so a comparison also proves which storage got which folder, not
// only that the names occur.
std::vector<std::string> folders_of(const std::vector<std::pair<qx::device::Storage, std::string>>& pairs) {
    std::vector<std::string> out;
    for (const auto& p : pairs) out.push_back(p.second);
    return out;
}

} // namespace

TEST(BackupReport, ScanOnlyJsonIsByteExact) {
    BackupReport r;
    r.found = 3;
    r.found_bytes = 30;
    r.unchanged = 1;
    r.new_files = 1;
    r.changed_files = 1;
    r.to_copy_bytes = 20;
    r.missing = 1;
    r.missing_bytes = 7;
    r.adopted = 1;
    r.unknown_sizes = 1;
    r.storages = {{65537, "Internal shared storage", "Internal storage"}};
    // After the path come files, bytes, files to copy, bytes to copy, excluded and unknown sizes:
    // 2 files of 20 bytes, of which 1 of 10 is still to be copied.
    r.folders = {{65537, "/DCIM", 2, 20, 1, 10, false, 1}};
    r.missing_folders = {{65537, "/", 1, 7}};
    r.missing_files = {{65537, "/gone.jpg", 7, "Internal storage/gone.jpg"}};
    // The literals join into one line without spaces, its keys in alphabetical order at each
    // level. A key renamed, added or left out fails here, as does a change of order.
    EXPECT_EQ(
        qx::json::dump(r.to_json()),
        R"({"adopted":1,"changed_files":1,)"
        R"("folders":[{"bytes":20,"excluded":false,"files":2,"path":"/DCIM","storage_id":65537,"to_copy_bytes":10,"to_copy_files":1,"unknown_sizes":1}],)"
        R"("found":3,"found_bytes":30,"missing":1,"missing_bytes":7,"missing_files":[{"bytes":7,"local":"Internal storage/gone.jpg","path":"/gone.jpg","storage_id":65537}],)"
        R"("missing_folders":[{"bytes":7,"files":1,"path":"/","storage_id":65537}],"new_files":1,"replaced":0,)"
        R"("storages":[{"description":"Internal shared storage","folder":"Internal storage","id":65537}],)"
        R"("to_copy_bytes":20,"transfer":{"bytes":0,"failed":[],"files":[]},"unchanged":1,"unknown_sizes":1})");
    // An empty report still writes each key, with 0 or an empty list, so a reader needn't ask
    // whether a key is there.
    EXPECT_EQ(qx::json::dump(BackupReport{}.to_json()),
              R"({"adopted":0,"changed_files":0,"folders":[],"found":0,"found_bytes":0,"missing":0,"missing_bytes":0,)"
              R"("missing_files":[],"missing_folders":[],"new_files":0,"replaced":0,"storages":[],"to_copy_bytes":0,)"
              R"("transfer":{"bytes":0,"failed":[],"files":[]},"unchanged":0,"unknown_sizes":0})");
}

TEST(BackupReport, FolderRowsPerDirectParentInKeyOrder) {
    FolderRows rows;
    // The flags are "to copy" and "excluded". "/DCIM" gets 1 + 2 = 3 bytes, of which the 2 flagged
    // are to be copied; the 13 bytes of "/DCIM/Camera" stay in that folder's own row. The excluded
    // flag of a row is the one its first file came with: true for "/DCIM", false for
    // "/DCIM/Camera", whatever the second file says.
    rows.add(2, "/", 5, false, false);
    rows.add(1, "/DCIM/Camera", 10, true, false);
    rows.add(1, "/DCIM", 1, false, true);
    rows.add(1, "/DCIM", 2, true, false);
    rows.add(1, "/DCIM/Camera", 3, false, true);
    const std::vector<FolderRow> want = {
        {1, "/DCIM", 2, 3, 1, 2, true},
        {1, "/DCIM/Camera", 2, 13, 1, 10, false},
        {2, "/", 1, 5, 0, 0, false},
    };
    EXPECT_EQ(rows.rows(), want);
}

TEST(BackupReport, MissingRowsAndFilesOrdered) {
    MissingRows rows;
    rows.add(2, "/b", 1);
    rows.add(1, "/z", 2);
    rows.add(1, "/z", 3);
    // The storage number is compared before the path, so "/z" on storage 1 precedes "/b" on
    // storage 2. Its two files make one row of 2 + 3 = 5 bytes.
    EXPECT_EQ(rows.rows(), (std::vector<MissingRow>{{1, "/z", 2, 5}, {2, "/b", 1, 1}}));
    std::vector<MissingFile> files = {
        {1, "/x", 1, "SD card/x"}, {2, "/y", 1, "Internal storage/y"}, {1, "/B", 1, "SD card/B"}};
    // The order is that of the local path, not of the storage number: the file of storage 2 comes
    // first because "Internal storage" sorts before "SD card".
    sort_missing_files(files);
    EXPECT_EQ(files[0].local, "Internal storage/y");
    EXPECT_EQ(files[1].local, "SD card/B");
    EXPECT_EQ(files[2].local, "SD card/x");
}

TEST(BackupReport, KnownStoragesKeepTheirFolder) {
    Manifest m;
    m.storages = {{65537, "Old description", "", "Phone memory", {}}, {131073, "SanDisk", "CARD1", "SD card", {}}};
    // Storage 65537 is known again although its description changed. Number 131073 now carries the
    // label CARD2 instead of CARD1, so it counts as another card and must not share the first
    // card's folder.
    auto pairs = assign_folders(
        m, {report_storage(65537, "New description", "", false), report_storage(131073, "", "CARD2", true)});
    EXPECT_EQ(folders_of(pairs), (std::vector<std::string>{"Phone memory", "SD card 2"}));
    EXPECT_EQ(pairs[0].first.description, "New description");
    ASSERT_EQ(m.storages.size(), 3u);
    // CARD1 keeps its own entry and the new card is added behind it, which leaves "SD card"
    // reserved for the card that filled it.
    EXPECT_EQ(m.storages[2], (ManifestStorage{131073, "", "CARD2", "SD card 2", {}}));
    EXPECT_EQ(m.storages[0].description, "New description");
}

// A phone may number its storages the other way round; a volume label that
// only spells the number follows it and tells nothing.
TEST(BackupReport, StoragesOfExchangedNumbersKeepTheirFolders) {
    Manifest m;
    m.storages = {{0xFFFF0001, "Internal shared storage", "UMTPRD_FFFF0001", "Internal storage", {}},
                  {0xFFFF0002, "SD card", "UMTPRD_FFFF0002", "SD card", {}}};
    // Number and label both point to the wrong entry here; only the description tells the storages
    // apart.
    auto pairs = assign_folders(m, {report_storage(0xFFFF0001, "SD card", "UMTPRD_FFFF0001", false),
                                    report_storage(0xFFFF0002, "Internal shared storage", "UMTPRD_FFFF0002", false)});
    EXPECT_EQ(folders_of(pairs), (std::vector<std::string>{"SD card", "Internal storage"}));
    ASSERT_EQ(m.storages.size(), 2u);
    // The entries keep their places and folders, and it is their numbers that are exchanged.
    EXPECT_EQ(m.storages[0].id, 0xFFFF0002u);
    EXPECT_EQ(m.storages[1].id, 0xFFFF0001u);
}

// After the exchange, the phone keeps its new numbering: each later start
// finds the same folders, and the manifest its two storages, whose labels
// (made up from the numbers) followed them.
TEST(BackupReport, StoragesOfExchangedNumbersKeepTheirFoldersAtLaterStarts) {
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "a removable card" : "two storages that can't be swapped");
        const auto internal = [](uint32_t id) {
            char label[32];
            std::snprintf(label, sizeof label, "UMTPRD_%08X", id);
            return report_storage(id, "Internal shared storage", label, false);
        };
        const auto sd = [&](uint32_t id) {
            char label[32];
            std::snprintf(label, sizeof label, "UMTPRD_%08X", id);
            auto s = report_storage(id, "SD card", label, card);
            if (card) s.capacity = 64'000'000'000;
            return s;
        };
        Manifest m;
        EXPECT_EQ(folders_of(assign_folders(m, {internal(0xFFFF0001), sd(0xFFFF0002)})),
                  (std::vector<std::string>{"Internal storage", "SD card"}));
        // The manifest is carried from round to round: round 0 meets the old numbering, rounds 1
        // and 2 meet what the round before left.
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(start == 0 ? "the start after the exchange" : "a later start in the same numbering");
            EXPECT_EQ(folders_of(assign_folders(m, {sd(0xFFFF0001), internal(0xFFFF0002)})),
                      (std::vector<std::string>{"SD card", "Internal storage"}));
            ASSERT_EQ(m.storages.size(), 2u);
            EXPECT_EQ(m.storages[0].volume_label, "UMTPRD_FFFF0002");
            EXPECT_EQ(m.storages[1].volume_label, "UMTPRD_FFFF0001");
        }
    }
}

TEST(BackupReport, NewFoldersAreMadeUnique) {
    struct Case {
        std::vector<std::string> existing;
        std::vector<qx::device::Storage> storages;
        std::vector<std::string> folders;
    };
    // A taken name gets the first free number, placed before an extension ("My 2.Card"). Names are
    // compared without regard to case, beyond ASCII too, so "sd card 2" blocks "SD card 2" and the
    // result is "SD card 3". The names of the backup's own folders count as taken even in an empty
    // manifest.
    const Case cases[] = {
        {{}, {report_storage(1, "", "", true), report_storage(2, "", "", true)}, {"SD card", "SD card 2"}},
        {{"Internal storage"}, {report_storage(3, "internal storage", "", true)}, {"internal storage 2"}},
        {{}, {report_storage(1, "Older Versions", "", false)}, {"Older Versions 2"}},
        {{}, {report_storage(1, ".VANTORELL", "", false)}, {".VANTORELL 2"}},
        {{"My.Card"}, {report_storage(2, "My.Card", "", true)}, {"My 2.Card"}},
        {{"SD card", "sd card 2"}, {report_storage(9, "", "", true)}, {"SD card 3"}},
        {{"\u00C4"}, {report_storage(9, "\u00E4", "", true)}, {"\u00E4 2"}},
    };
    for (const auto& c : cases) {
        Manifest m;
        // Numbers from 1000 and the label "x" match none of the storages in the cases, so these
        // entries only occupy their names.
        uint32_t id = 1000;
        for (const auto& f : c.existing) m.storages.push_back({id++, "", "x", f, {}});
        EXPECT_EQ(folders_of(assign_folders(m, c.storages)), c.folders);
        EXPECT_EQ(m.storages.size(), c.existing.size() + c.storages.size());
    }
}
