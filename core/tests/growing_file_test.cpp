// A file the phone is still writing: the entry read when the phone announced
// it (empty then) is a guess about a file that may still grow. A backup and a
// copy take the phone's later word; none calls a short copy whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_run_support_test.hpp"

namespace qx::testing {
namespace {

constexpr char kName[] = "added-by-phone.txt";
constexpr char kPath[] = "/Documents/added-by-phone.txt";

struct GrowingFile : ::testing::Test, BackupBase {
    Bytes grown = bytes_of("eighteen bytes ok\n");
    uint32_t handle = 0;

    // The phone announces the file while it is still empty; the program
    // reads it at its event (as the window does) and the listing takes that
    // entry; then the phone writes the file, saying nothing more.
    void announce_then_grow(int64_t written_at) {
        add("/Documents/notes.txt", bytes_of("notes"));
        open();
        EventLog log(*device);
        ASSERT_TRUE(device->list(mock::INTERNAL_STORAGE, "/Documents"));
        auto added = phone.phone_adds_file(mock::INTERNAL_STORAGE, "Documents/added-by-phone.txt", {}, 1700000000);
        ASSERT_TRUE(added);
        handle = *added;
        ASSERT_TRUE(log.wait_for(1));
        auto at_event = device->current_object(handle);
        ASSERT_TRUE(at_event) << at_event.error().message();
        ASSERT_EQ(at_event->size, 0u);
        auto listed = device->list(mock::INTERNAL_STORAGE, "/Documents");
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 2u);
        ASSERT_EQ((*listed)[0].name, kName);
        ASSERT_EQ((*listed)[0].size, 0u);
        {
            auto state = phone.lock();
            mock::Object* o = state->edit(handle);
            o->content = mock::Content::held(grown);
            o->mtime = written_at;
        }
    }

    // A backup over the listings the program keeps (not read afresh).
    Result<backup::BackupReport> back_up() {
        return backup::backup(
            *device, folder, options, control, [](const transfer::Progress&) {}, hooks);
    }

    // The file's copy is whole, or the file failed with a sentence: never a
    // short copy reported as copied.
    void expect_whole_or_failed(const transfer::TransferReport& r, const fs::path& copy) {
        bool copied = false;
        for (const auto& f : r.files)
            if (f.source == kPath && f.outcome != transfer::Outcome::Skipped) copied = true;
        bool failed = false;
        for (const auto& f : r.failed)
            if (f.source == kPath) {
                failed = true;
                EXPECT_FALSE(f.error.value("message", std::string()).empty());
            }
        EXPECT_NE(copied, failed);
        if (copied) {
            EXPECT_EQ(read_local(copy), grown);
        }
    }
};

// The phone tells the grown size once asked again (it sent no change event):
// the backup and the copy take it and copy the whole file; the backup's
// record holds the whole size, so a later backup finds nothing to do.
TEST_F(GrowingFile, ABackupAndACopyTakeThePhonesLaterWord) {
    for (const int64_t written_at : {int64_t{1700000000}, int64_t{1700000060}}) {
        SCOPED_TRACE(written_at);
        announce_then_grow(written_at);
        if (HasFatalFailure()) return;
        auto r = back_up();
        ASSERT_TRUE(r) << r.error().message();
        expect_whole_or_failed(r->transfer, local("Internal storage/Documents/added-by-phone.txt"));
        ASSERT_EQ(r->transfer.failed.size(), 0u);
        const auto records = index();
        ASSERT_EQ(records.count("Internal storage/Documents/added-by-phone.txt"), 1u);
        EXPECT_EQ(records.at("Internal storage/Documents/added-by-phone.txt").z, grown.size());

        auto again = back_up();
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_TRUE(again->transfer.files.empty()) << again->transfer.files[0].source;
        EXPECT_EQ(read_local(local("Internal storage/Documents/added-by-phone.txt")), grown);

        auto docs = device->stat(mock::INTERNAL_STORAGE, "/Documents");
        ASSERT_TRUE(docs);
        auto copy = device->download_entries({*docs}, dir / "copy", {}, control, nullptr);
        ASSERT_TRUE(copy) << copy.error().message();
        expect_whole_or_failed(*copy, dir / "copy/Documents/added-by-phone.txt");
        EXPECT_EQ(copy->failed.size(), 0u);

        // The listing the program keeps takes the phone's later word too.
        auto listed = device->list(mock::INTERNAL_STORAGE, "/Documents");
        ASSERT_TRUE(listed);
        EXPECT_EQ((*listed)[0].size, grown.size());

        device.reset();
        phone = mock::MockPhone::new_();
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        fs::remove_all(folder);
        fs::remove_all(dir / "copy");
    }
}

// A phone that announces a change of a file it added while open but shows
// none when the file is asked again (some keep a new file's first size until
// its folder is asked for again): the folder's listing is read again. A
// change the phone shows, or one of a file that was there before, is placed
// in the listing alone.
TEST_F(GrowingFile, AnAnnouncedChangeANewFileDoesntShowReadsItsFolderAgain) {
    struct Case {
        bool added_while_open;
        bool shown;
        size_t folder_asked_again;
    };
    for (const Case c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.added_while_open) + " " + std::to_string(c.shown));
        add("/Documents/notes.txt", bytes_of("notes"));
        uint32_t h = c.added_while_open ? 0 : add("/Documents/log.txt", bytes_of("one"));
        open();
        EventLog log(*device);
        size_t events = 0;
        if (c.added_while_open) {
            auto added =
                phone.phone_adds_file(mock::INTERNAL_STORAGE, "Documents/log.txt", bytes_of("one"), 1700000000);
            ASSERT_TRUE(added);
            h = *added;
            ASSERT_TRUE(log.wait_for(++events));
        }
        ASSERT_TRUE(device->list(mock::INTERNAL_STORAGE, "/Documents"));
        const size_t asked = link->count(ptp::codes::op::GET_OBJECT_HANDLES);
        if (c.shown) phone.lock()->edit(h)->content = mock::Content::held(bytes_of("one two"));
        phone.emit_event(0x4007, {h}); // ObjectInfoChanged
        ASSERT_TRUE(log.wait_for(++events));
        auto listed = device->list(mock::INTERNAL_STORAGE, "/Documents");
        ASSERT_TRUE(listed);
        EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_HANDLES) - asked, c.folder_asked_again);
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ((*listed)[0].size, c.shown ? 7u : 3u);
        device.reset();
        phone = mock::MockPhone::new_();
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
    }
}

} // namespace
} // namespace qx::testing
