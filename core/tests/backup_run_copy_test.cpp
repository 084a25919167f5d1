// Backups of the simulated phone into a temporary folder: the first run, an
// unchanged re-run, changed files and their older versions, the index and the
// manifest as written, exclusions and files that left the phone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "backup_run_support_test.hpp"
#include "transfer/fingerprint.hpp"

namespace qx::testing {
namespace {

using backup::BackupReport;

// Seven files, of which a default run backs up four: 100 + 50 + 30 + 5 = 185 bytes. The three
// added last fall under the standard exclusions, one each for the app data, the thumbnails and the
// trash. Tests that count files or records rely on these numbers, so a file added here changes the
// expectations of many of them.
struct BackupRunCopy : BackupFixture {
    BackupRunCopy() {
        options.name = "Kim";
        add("/DCIM/Camera/IMG_1.jpg", fill(100, 1), 1700000000);
        add("/DCIM/IMG_2.jpg", fill(50, 2), 1700000100);
        add("/Download/doc.pdf", fill(30, 3), 1700000200);
        add("/a.txt", fill(5, 4), 0);
        add("/Android/data/app/y.bin", fill(7, 5));
        add("/DCIM/.thumbnails/t.jpg", fill(3, 6));
        add("/DCIM/.trashed-1700000000-x.jpg", fill(9, 7));
    }
};

TEST_F(BackupRunCopy, FirstRunCopiesEveryFileAndWritesTheRecord) {
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->found, 4u);
    EXPECT_EQ(r->found_bytes, 185u);
    EXPECT_EQ(r->new_files, 4u);
    EXPECT_EQ(r->to_copy_bytes, 185u);
    EXPECT_EQ(r->unchanged, 0u);
    EXPECT_EQ(r->transfer.bytes, 185u);
    EXPECT_TRUE(r->transfer.failed.empty());
    EXPECT_EQ(sources(r->transfer),
              (std::vector<std::string>{"/DCIM/Camera/IMG_1.jpg", "/DCIM/IMG_2.jpg", "/Download/doc.pdf", "/a.txt"}));
    EXPECT_EQ(read_local(local("Internal storage/DCIM/Camera/IMG_1.jpg")), fill(100, 1));
    EXPECT_EQ(read_local(local("Internal storage/a.txt")), fill(5, 4));
    // An excluded folder must not appear even as an empty folder in the backup.
    EXPECT_FALSE(exists_local(local("Internal storage/Android")));
    EXPECT_FALSE(exists_local(local("Internal storage/DCIM/.thumbnails")));
    EXPECT_FALSE(exists_local(local("Internal storage/DCIM/.trashed-1700000000-x.jpg")));
    ASSERT_EQ(r->storages.size(), 1u);
    EXPECT_EQ(r->storages[0].folder, "Internal storage");

    // Each record keeps the fingerprint of its copy's bytes.
    const auto print = [](const Bytes& b) { return transfer::fingerprint_of(b.size(), b); };
    // The index is compared byte by byte: one JSON object a line, with its keys in a fixed order
    // and a line break after the last record too. Later runs read this text back, so a change of
    // key or order here is a change of the stored format.
    EXPECT_EQ(index_text(), "{\"s\":65537,\"p\":\"/DCIM/Camera/IMG_1.jpg\",\"z\":100,\"m\":1700000000,"
                            "\"l\":\"Internal storage/DCIM/Camera/IMG_1.jpg\",\"t\":1709812800,\"h\":\"" +
                                print(fill(100, 1)) +
                                "\"}\n"
                                "{\"s\":65537,\"p\":\"/DCIM/IMG_2.jpg\",\"z\":50,\"m\":1700000100,"
                                "\"l\":\"Internal storage/DCIM/IMG_2.jpg\",\"t\":1709812800,\"h\":\"" +
                                print(fill(50, 2)) +
                                "\"}\n"
                                "{\"s\":65537,\"p\":\"/Download/doc.pdf\",\"z\":30,\"m\":1700000200,"
                                "\"l\":\"Internal storage/Download/doc.pdf\",\"t\":1709812800,\"h\":\"" +
                                print(fill(30, 3)) +
                                "\"}\n"
                                "{\"s\":65537,\"p\":\"/a.txt\",\"z\":5,\"m\":0,\"l\":\"Internal storage/a.txt\","
                                "\"t\":1709812800,\"h\":\"" +
                                print(fill(5, 4)) + "\"}\n");

    // The volume label is the one value taken from the manifest just written; the rest of the text
    // is spelled out.
    const std::string storage = "    {\n      \"id\": 65537,\n      \"description\": \"Internal shared storage\",\n"
                                "      \"volume_label\": \"" +
                                manifest().storages.at(0).volume_label +
                                "\",\n      \"folder\": \"Internal storage\"\n    }";
    // All the times are the same number because the run takes them from the test's fixed clock. A
    // completed run still writes its empty "failed" list and a null for "stopped", and the text
    // ends without a line break, unlike the index.
    EXPECT_EQ(read_text(backup::manifest_path(folder)),
              "{\n  \"version\": 1,\n  \"app\": \"Vantorell\",\n  \"device\": {\n"
              "    \"key\": \"Google|Pixel 7 (mock)|MOCK0001\",\n    \"serial\": \"MOCK0001\",\n"
              "    \"name\": \"Kim\"\n  },\n  \"created\": 1709812800,\n  \"storages\": [\n" +
                  storage +
                  "\n  ],\n  \"runs\": [\n    {\n      \"started\": 1709812800,\n      \"finished\": 1709812800,\n"
                  "      \"state\": \"completed\",\n      \"found\": 4,\n      \"found_bytes\": 185,\n"
                  "      \"copied\": 4,\n      \"copied_bytes\": 185,\n      \"replaced\": 0,\n"
                  "      \"unchanged\": 0,\n      \"missing\": 0,\n      \"missing_bytes\": 0,\n"
                  "      \"failed_count\": 0,\n      \"failed\": [],\n      \"stopped\": null\n    }\n  ]\n}");

    // Progress: scanning first, then copying, ending with every byte and file.
    ASSERT_FALSE(progress.empty());
    // Only the first and last reports are checked, so the number of reports between them is free
    // to change. The last one must reach the full 185 bytes, or a finished backup would look
    // unfinished.
    EXPECT_EQ(progress.front().phase, "scanning");
    EXPECT_EQ(progress.back().phase, "copying");
    EXPECT_EQ(progress.back().files_done, 4u);
    EXPECT_EQ(progress.back().bytes_done, 185u);
    EXPECT_EQ(progress.back().bytes_total, 185u);
}

TEST_F(BackupRunCopy, UnchangedReRunCopiesNothingAndKeepsTheIndex) {
    ASSERT_TRUE(run());
    const std::string before = index_text();
    // Forgets the commands of the first run, so that the count of reads below speaks of the second
    // run alone.
    link->clear();
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->found, 4u);
    EXPECT_EQ(r->unchanged, 4u);
    // Both counts are unsigned, so their sum is 0 only if each of them is 0.
    EXPECT_EQ(r->new_files + r->changed_files, 0u);
    EXPECT_TRUE(r->transfer.files.empty());
    EXPECT_EQ(reads(), 0u);
    // The run adds an entry to the manifest but leaves the index exactly as it was: files found
    // unchanged get no new lines and no new times.
    EXPECT_EQ(index_text(), before);
    const auto m = manifest();
    ASSERT_EQ(m.runs.size(), 2u);
    EXPECT_EQ(m.runs[1].copied, 0u);
    EXPECT_EQ(m.runs[1].unchanged, 4u);
}

// A crash cut the index's last line short: the next run's records begin on a
// line of their own, so only the cut line is lost.
TEST_F(BackupRunCopy, RecordsAfterALineCutShortAreKept) {
    ASSERT_TRUE(run());
    {
        // Appends half a record without a line break, so the file ends in the middle of a line.
        std::ofstream out(backup::files_path(folder), std::ios::app | std::ios::binary);
        out << "{\"s\":65537,\"p\":\"/DCIM/cut";
    }
    add("/DCIM/IMG_3.jpg", fill(20, 8), 1700000300);
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(sources(r->transfer), (std::vector<std::string>{"/DCIM/IMG_3.jpg"}));
    const auto records = index();
    EXPECT_EQ(records.count("Internal storage/DCIM/IMG_3.jpg"), 1u);
    // Four records of the first run and the new one. Had the new record been joined to the cut
    // line, both would be lost and only 4 would be left.
    EXPECT_EQ(records.size(), 5u);
}

// A file that changes on the phone while the run reads it is not backed up
// this time: its earlier copy stays the backup's live copy, whether or not
// the run keeps older versions, and the sentence asks for another backup.
TEST_F(BackupRunCopy, AFileChangedWhileReadKeepsItsEarlierCopyInPlace) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // Each round backs up into a folder of its own, while both share the one simulated phone.
        folder = dir / (keep ? "keep" : "replace");
        options.keep_replaced = keep;
        // Puts the first contents back: the round before left the 120-byte file on the phone.
        change("/DCIM/Camera/IMG_1.jpg", fill(100, 1));
        ASSERT_TRUE(run());
        // Removed and added again, rather than changed, because add returns the handle through
        // which the file is made to change during the read.
        phone.phone_removes(mock::INTERNAL_STORAGE, "/DCIM/Camera/IMG_1.jpg");
        const uint32_t h = add("/DCIM/Camera/IMG_1.jpg", fill(120, 9));
        phone.lock()->edit(h)->changes_while_read = 120;
        phone.lock()->edit(h)->keeps_changing = true;
        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        // One file that can't be copied doesn't fail the run: run() still returns a report, and
        // the file is listed in it with its own error.
        ASSERT_EQ(r->transfer.failed.size(), 1u);
        EXPECT_EQ(r->transfer.failed[0].error,
                  error::Error::io("“IMG_1.jpg” changed on the phone while it was backed up, so the backup keeps its "
                                   "earlier copy. Back up again when it's finished.")
                      .to_json());
        // Nothing may be moved aside or overwritten before the new copy is complete. Otherwise the
        // failed read would leave the backup without a live copy of this photo.
        EXPECT_EQ(r->replaced, 0u);
        EXPECT_EQ(read_local(local("Internal storage/DCIM/Camera/IMG_1.jpg")), fill(100, 1));
        EXPECT_FALSE(exists_local(local("Older versions")));
        // The next run copies it, and the earlier copy becomes an older version.
        phone.lock()->edit(h)->changes_while_read.reset();
        // The failed read mustn't have been recorded as a copy, or this run would take the
        // 120-byte file for backed up and skip it.
        r = run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(sources(r->transfer), std::vector<std::string>{"/DCIM/Camera/IMG_1.jpg"});
        EXPECT_EQ(exists_local(local("Older versions")), keep);
        fs::remove_all(folder);
    }
}

TEST_F(BackupRunCopy, ChangedFileKeepsItsOlderVersions) {
    ASSERT_TRUE(run());
    // Older versions lie under the day of the run, then under the same storage folder and path as
    // the live copy.
    const fs::path older = local("Older versions/" + backup::local_day(kNow) + "/Internal storage/DCIM/Camera");

    // The date stays as it was and only the size goes from 100 to 120, so the size alone has to
    // show the change.
    change("/DCIM/Camera/IMG_1.jpg", fill(120, 9), 1700000000);
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->changed_files, 1u);
    EXPECT_EQ(r->replaced, 1u);
    ASSERT_EQ(r->transfer.files.size(), 1u);
    EXPECT_EQ(r->transfer.files[0].outcome, transfer::Outcome::Replaced);
    EXPECT_EQ(read_local(older / "IMG_1.jpg"), fill(100, 1));
    EXPECT_EQ(read_local(local("Internal storage/DCIM/Camera/IMG_1.jpg")), fill(120, 9));
    // The record must describe the new bytes; with the old size of 100 the next run would see a
    // change again.
    EXPECT_EQ(index().at("Internal storage/DCIM/Camera/IMG_1.jpg").z, 120u);
    EXPECT_EQ(manifest().runs.back().replaced, 1u);

    // A second change on the same day goes beside the first under a number.
    change("/DCIM/Camera/IMG_1.jpg", fill(130, 10), 1700000000);
    r = run();
    ASSERT_TRUE(r);
    // The version already kept is left under its name and the later one takes the number: 100
    // bytes in "IMG_1.jpg", 120 in "IMG_1 2.jpg", and 130 in the live copy.
    EXPECT_EQ(read_local(older / "IMG_1.jpg"), fill(100, 1));
    EXPECT_EQ(read_local(older / "IMG_1 2.jpg"), fill(120, 9));
    EXPECT_EQ(read_local(local("Internal storage/DCIM/Camera/IMG_1.jpg")), fill(130, 10));
}

TEST_F(BackupRunCopy, ChangedFileWithoutKeepingIsOverwritten) {
    options.keep_replaced = false;
    ASSERT_TRUE(run());
    // One byte more under the same date is enough to count as changed.
    change("/DCIM/IMG_2.jpg", fill(51, 11), 1700000100);
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replaced, 0u);
    EXPECT_EQ(read_local(local("Internal storage/DCIM/IMG_2.jpg")), fill(51, 11));
    EXPECT_FALSE(exists_local(local("Older versions")));
}

TEST_F(BackupRunCopy, UnrecordedLocalFileOfAnotherSizeIsKeptAsAnOlderVersion) {
    // Both files lie in the backup folder before any run has recorded them. This one has 4 bytes
    // where the phone's has 30, so it can't be a copy of it and must not be lost.
    write_local(local("Internal storage/Download/doc.pdf"), std::string("mine"));
    write_local(local("Internal storage/DCIM/IMG_2.jpg"), fill(50, 2));
    // A file just written carries the present time; it gets the phone's date here because size,
    // date and bytes together are what let the run adopt it.
    fs::last_write_time(local("Internal storage/DCIM/IMG_2.jpg"),
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000100))));
    auto r = run();
    ASSERT_TRUE(r);
    // The file counts as changed, not new, although the index has no record of it: what matters is
    // that something else lies in its place.
    EXPECT_EQ(r->changed_files, 1u);
    EXPECT_EQ(r->adopted, 1u);
    // An adopted file is counted among the unchanged ones as well, so adopted is a part of
    // unchanged and not a further group.
    EXPECT_EQ(r->unchanged, 1u);
    EXPECT_EQ(read_text(local("Older versions/" + backup::local_day(kNow) + "/Internal storage/Download/doc.pdf")),
              "mine");
    EXPECT_EQ(read_local(local("Internal storage/Download/doc.pdf")), fill(30, 3));
    // The adopted file (the phone's date and bytes) was not copied and is now recorded.
    EXPECT_EQ(sources(r->transfer),
              (std::vector<std::string>{"/DCIM/Camera/IMG_1.jpg", "/Download/doc.pdf", "/a.txt"}));
    EXPECT_EQ(index().at("Internal storage/DCIM/IMG_2.jpg").t, kNow);
}

// What a drive that failed under a run left of its copies is no older
// version: an emptied copy, and a copy cut short with the phone's date where
// its index line names the phone file. The next run copies the file again in
// its place. Without its line, a shorter copy may be an older file of the
// user's: it is kept.
TEST_F(BackupRunCopy, ARemnantOfAFailedDriveIsNoOlderVersion) {
    for (const bool index_kept : {true, false}) {
        SCOPED_TRACE(index_kept ? "the index kept its lines" : "the index lost its lines");
        folder = dir / (index_kept ? "kept" : "lost");
        ASSERT_TRUE(run());
        const fs::path emptied = local("Internal storage/DCIM/Camera/IMG_1.jpg");
        const fs::path cut = local("Internal storage/DCIM/IMG_2.jpg");
        struct stat st {};
        // The dates are read before the file is cut, because cutting it sets a new modification
        // time. They are put back afterwards, so the copy is short but still bears the phone's
        // date. The emptied copy needs no such care, as its size of 0 is telling enough.
        ASSERT_EQ(::stat(cut.c_str(), &st), 0);
        fs::resize_file(emptied, 0);
        fs::resize_file(cut, 20);
        const struct timespec dated[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, cut.c_str(), dated, 0), 0);
        if (!index_kept) fs::remove(backup::files_path(folder));

        auto r = run();
        ASSERT_TRUE(r) << r.error().message();
        // Only the copy cut from 50 to 20 bytes is in doubt. With its index line it is known as a
        // remnant and nothing is kept; without the line it becomes 1 older version. The emptied
        // copy is not kept in either round.
        const uint64_t kept = index_kept ? 0 : 1;
        EXPECT_EQ(r->replaced, kept);
        EXPECT_EQ(manifest().runs.back().replaced, kept);
        const fs::path older = local("Older versions/" + backup::local_day(kNow) + "/Internal storage/DCIM");
        EXPECT_FALSE(exists_local(older / "Camera/IMG_1.jpg"));
        EXPECT_EQ(exists_local(older / "IMG_2.jpg"), !index_kept);
        EXPECT_EQ(read_local(emptied), fill(100, 1));
        EXPECT_EQ(read_local(cut), fill(50, 2));
    }
}

TEST_F(BackupRunCopy, DeletedLocalCopyIsCopiedAgain) {
    ASSERT_TRUE(run());
    // The index still has the record and the phone's file is unchanged, so only a look at the
    // local file shows that the copy is gone. It then counts as new.
    fs::remove(local("Internal storage/a.txt"));
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->new_files, 1u);
    EXPECT_EQ(sources(r->transfer), (std::vector<std::string>{"/a.txt"}));
    EXPECT_EQ(read_local(local("Internal storage/a.txt")), fill(5, 4));
}

TEST_F(BackupRunCopy, FilesThatLeftThePhoneAreReportedThenForgotten) {
    ASSERT_TRUE(run());
    phone.phone_removes(mock::INTERNAL_STORAGE, "/DCIM/IMG_2.jpg");
    // Moves the clock on, so that the time noted for the missing file differs from that of the
    // first run.
    hooks.now = [] { return kNow + 100; };
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->missing, 1u);
    EXPECT_EQ(r->missing_bytes, 50u);
    ASSERT_EQ(r->missing_files.size(), 1u);
    EXPECT_EQ(r->missing_files[0],
              (backup::MissingFile{mock::INTERNAL_STORAGE, "/DCIM/IMG_2.jpg", 50, "Internal storage/DCIM/IMG_2.jpg"}));
    ASSERT_EQ(r->missing_folders.size(), 1u);
    EXPECT_EQ(r->missing_folders[0].path, "/DCIM");
    EXPECT_EQ(index().at("Internal storage/DCIM/IMG_2.jpg").x, kNow + 100);
    // The run only reports the file as missing; the copy, perhaps the last one, stays where it is.
    EXPECT_TRUE(exists_local(local("Internal storage/DCIM/IMG_2.jpg")));

    // The first time it was found missing is kept.
    hooks.now = [] { return kNow + 200; };
    ASSERT_TRUE(run());
    EXPECT_EQ(index().at("Internal storage/DCIM/IMG_2.jpg").x, kNow + 100);

    // Gone from both sides: the record goes.
    fs::remove(local("Internal storage/DCIM/IMG_2.jpg"));
    // With neither the phone's file nor a copy left, nothing remains to be reported, so the file
    // isn't counted as missing even in the run that drops its record.
    r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->missing, 0u);
    EXPECT_EQ(index().count("Internal storage/DCIM/IMG_2.jpg"), 0u);
}

TEST_F(BackupRunCopy, ExcludedFolderIsNotListedAndItsRecordsNotMissing) {
    ASSERT_TRUE(run());
    // One exclusion names a folder, the other a single file. With the standard exclusions still
    // on, only "/a.txt" is left to be found.
    options.exclude = {{mock::INTERNAL_STORAGE, "/DCIM"}, {mock::INTERNAL_STORAGE, "/Download/doc.pdf"}};
    link->clear();
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->found, 1u);
    // Excluded files are still on the phone. Reported as missing, they would be taken for files
    // that left it.
    EXPECT_EQ(r->missing, 0u);
    // The excluded folder was never opened; the excluded file still has its row.
    for (const SentCommand& c : link->commands()) EXPECT_NE(c.code, ptp::codes::op::GET_PARTIAL_OBJECT_64);
    // "/DCIM" has no row because it isn't listed at all, while "/Download" is listed to reach its
    // file. That file counts in its folder's row but not in found.
    ASSERT_EQ(r->folders.size(), 2u);
    EXPECT_EQ(r->folders[0].path, "/");
    EXPECT_EQ(r->folders[1].path, "/Download");
    EXPECT_TRUE(r->folders[1].excluded);
    EXPECT_EQ(r->folders[1].files, 1u);
    // The records of excluded files stay, so a later run without the exclusions still knows their
    // copies.
    EXPECT_EQ(index().size(), 4u);
}

TEST_F(BackupRunCopy, StandardExclusionsOffBacksUpEverything) {
    options.standard_exclusions = false;
    auto r = run();
    ASSERT_TRUE(r);
    // The usual 4 and the 3 that the standard exclusions leave out.
    EXPECT_EQ(r->found, 7u);
    EXPECT_EQ(read_local(local("Internal storage/Android/data/app/y.bin")), fill(7, 5));
}

TEST_F(BackupRunCopy, NoStorageChosenFindsAndReportsNothing) {
    ASSERT_TRUE(run());
    // An empty list means no storage at all. It differs from leaving the option alone, as the
    // other tests do, where the phone's storage is backed up.
    options.storages = std::vector<uint32_t>{};
    // This file really is gone, yet it must not be reported: on a storage that wasn't looked at, a
    // run can't tell what is missing.
    phone.phone_removes(mock::INTERNAL_STORAGE, "/a.txt");
    auto r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->found, 0u);
    EXPECT_EQ(r->missing, 0u);
    EXPECT_TRUE(r->storages.empty());
    EXPECT_EQ(index().size(), 4u);
}

// A link inside the backup folder, where a backed-up folder or file belongs,
// is never written through: the user's files it points to stay as they are,
// and each file behind it is a failure of the run.
TEST_F(BackupRunCopy, LinksInsideTheBackupAreNeverWrittenThrough) {
    ASSERT_TRUE(run());
    const fs::path pictures = dir / "Pictures";
    write_local(pictures / "Camera/IMG_1.jpg", "the user's own photo");
    const fs::path camera = local("Internal storage/DCIM/Camera");
    // The real folder has to go first, since the link takes its name. One link replaces a whole
    // folder and the next a single file, because both can stand in the way of a copy.
    fs::remove_all(camera);
    fs::create_directory_symlink(pictures / "Camera", camera);
    write_local(dir / "notes.pdf", "the user's notes");
    fs::remove(local("Internal storage/Download/doc.pdf"));
    fs::create_symlink(dir / "notes.pdf", local("Internal storage/Download/doc.pdf"));

    // Both files get a new size, so the run has to write at both places; unchanged files might not
    // bring it to the links.
    change("/DCIM/Camera/IMG_1.jpg", fill(120, 9), 1700000000);
    change("/Download/doc.pdf", fill(40, 11), 1700000200);
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(read_text(pictures / "Camera/IMG_1.jpg"), "the user's own photo");
    EXPECT_EQ(read_text(dir / "notes.pdf"), "the user's notes");
    EXPECT_TRUE(fs::is_symlink(camera));
    // Keeping an older version is a write as well: moving the photo behind the link there would
    // take it out of the user's own folder.
    EXPECT_FALSE(exists_local(local("Older versions")));
    ASSERT_EQ(r->transfer.failed.size(), 2u);
    EXPECT_EQ(r->transfer.failed[0].source, "/DCIM/Camera/IMG_1.jpg");
    EXPECT_EQ(r->transfer.failed[0].error["message"],
              "\u201CInternal storage/DCIM/Camera\u201D in the backup folder is a link to another place; a backup "
              "never writes through links");
    EXPECT_EQ(r->transfer.failed[1].source, "/Download/doc.pdf");
    EXPECT_EQ(manifest().runs.back().failed_count, 2u);
    // Files beside the linked places keep their copies.
    EXPECT_EQ(read_local(local("Internal storage/DCIM/IMG_2.jpg")), fill(50, 2));
}

// The run's own record is not written through a link either.
TEST_F(BackupRunCopy, ALinkedRecordFolderStopsTheRun) {
    ASSERT_TRUE(run());
    const fs::path elsewhere = dir / "elsewhere";
    // The record stays complete and readable through the link, so the link itself is the only
    // thing that can stop the run.
    fs::rename(folder / ".vantorell", elsewhere);
    fs::create_directory_symlink(elsewhere, folder / ".vantorell");
    const std::string before = read_text(elsewhere / "manifest.json");
    add("/DCIM/IMG_3.jpg", fill(20, 8), 1700000300);
    auto r = run();
    // Here the whole run fails, whereas a link in the place of a backed-up file fails just that
    // file: without its record a run could not note what it copied.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("a backup never writes through links"), std::string::npos);
    // Not even the start of a run is added to the manifest behind the link, and the new photo
    // isn't copied, so the run stops before it writes anything.
    EXPECT_EQ(read_text(elsewhere / "manifest.json"), before);
    EXPECT_FALSE(exists_local(local("Internal storage/DCIM/IMG_3.jpg")));
}

} // namespace
} // namespace qx::testing
