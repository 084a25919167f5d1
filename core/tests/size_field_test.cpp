// A phone that fills the object info's 32-bit size field with the low 32 bits
// of a larger size (played small: a file of 3000 bytes said to be 1000): the
// copy's progress, the cached listing and a backup's record go by the size the
// phone tells in 64 bits, never by the field.
#include <gtest/gtest.h>

#include "backup_run_support_test.hpp"

namespace qx::testing {
namespace {

namespace op = ptp::codes::op;
using device::Entry;

constexpr uint64_t kWholeSize = 3000;
constexpr uint32_t kFieldSize = 1000;

// A phone whose lists of a folder's objects don't serve (it reads folders
// object by object, as the responder of the virtual bus does).
void refuse_folder_lists(Link& link) {
    link.answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_PROP_LIST && c.params.size() >= 5 && c.params[4] == 1)
            return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
}

// A copy that finds the file larger than its entry says (an entry listed
// before, or by a phone whose field alone was read) counts the size found in
// its total, never showing more done than the total, and the cached listing
// takes that size.
TEST(SizeField, ACopyThatFindsALargerSizeTakesItIntoTheTotalAndTheListing) {
    PhoneFixture f;
    const Bytes content = mock::sample_bytes(9, kWholeSize);
    const uint32_t h = f.add("DCIM/long.mp4", content);
    f.phone.lock()->edit(h)->info_size = kFieldSize;
    auto& d = f.open();
    Entry listed = f.entry("/DCIM/long.mp4");
    listed.size = kFieldSize;
    d.apply_change({device::ListingChange::Kind::Place, h, listed});
    ASSERT_EQ(f.entry("/DCIM/long.mp4").size, kFieldSize);

    for (const uint64_t chunk : {uint64_t{65536}, uint64_t{0}}) {
        SCOPED_TRACE(chunk);
        TempDir dir;
        transfer::TransferOptions o;
        o.chunk_size = chunk;
        std::vector<transfer::Progress> seen;
        std::vector<device::WalkFile> plan{{listed, ""}};
        auto r = d.download_planned(
            plan, dir.path(), o, transfer::Control(), [&](const transfer::Progress& p) { seen.push_back(p); }, nullptr);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->files.size(), 1u);
        EXPECT_EQ(r->files[0].bytes, kWholeSize);
        EXPECT_EQ(read_local(dir / "long.mp4"), content);
        ASSERT_FALSE(seen.empty());
        for (const transfer::Progress& p : seen) EXPECT_LE(p.bytes_done, p.bytes_total);
        EXPECT_EQ(seen.back().bytes_total, kWholeSize);
        EXPECT_EQ(seen.back().bytes_done, kWholeSize);
    }
    f.link->clear();
    EXPECT_EQ(f.entry("/DCIM/long.mp4").size, kWholeSize);
    EXPECT_EQ(f.link->total(), 0u);
}

struct SizeFieldBackup : BackupFixture {
    SizeFieldBackup() {
        options.name = "Kim";
        refuse_folder_lists(*link);
        for (const char* path : {"/long.mp4", "/Movies/long.mp4"}) {
            const uint32_t h = add(path, mock::sample_bytes(4, kWholeSize));
            phone.lock()->edit(h)->info_size = kFieldSize;
        }
    }
};

// Backed up once, the file is whole and recorded at its true size: the next
// run finds everything backed up and copies nothing.
TEST_F(SizeFieldBackup, ABackupRunTwiceCopiesNothingTheSecondTime) {
    auto first = run();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->new_files, 2u);
    EXPECT_EQ(first->found_bytes, 2 * kWholeSize);
    EXPECT_EQ(first->transfer.bytes, 2 * kWholeSize);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().bytes_total, 2 * kWholeSize);
    EXPECT_EQ(read_local(local("Internal storage/Movies/long.mp4")), mock::sample_bytes(4, kWholeSize));
    EXPECT_NE(index_text().find("\"p\":\"/Movies/long.mp4\",\"z\":3000,"), std::string::npos) << index_text();

    link->clear();
    auto second = run();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->unchanged, 2u);
    EXPECT_EQ(second->new_files + second->changed_files, 0u);
    EXPECT_TRUE(second->transfer.files.empty());
    EXPECT_EQ(reads(), 0u);
    EXPECT_FALSE(exists_local(folder / "Older versions"));
}

// A phone without any property lists: each file's size comes from its object
// info's field until the phone is seen to give low bits there. The copy finds
// the whole file and its record keeps that size, so that neither a second run
// (the field now known to be short) nor a run after the phone is opened again
// (its habit not yet known, the record larger than the listing) copies again.
struct SizeFieldBackupWithoutLists : BackupFixture {
    SizeFieldBackupWithoutLists() {
        options.name = "Kim";
        link->answer = [](const SentCommand& c) -> std::optional<Answer> {
            if (c.code == op::GET_OBJECT_PROP_LIST) return Answer{{}, 0x2002, {}};
            return std::nullopt;
        };
        for (const char* path : {"/long.mp4", "/Movies/long.mp4"}) {
            const uint32_t h = add(path, mock::sample_bytes(4, kWholeSize));
            phone.lock()->edit(h)->info_size = kFieldSize;
        }
    }
};

TEST_F(SizeFieldBackupWithoutLists, TheRecordKeepsTheSizeTheCopyFound) {
    auto first = run();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->new_files, 2u);
    EXPECT_EQ(first->transfer.bytes, 2 * kWholeSize);
    EXPECT_EQ(read_local(local("Internal storage/Movies/long.mp4")), mock::sample_bytes(4, kWholeSize));
    EXPECT_NE(index_text().find("\"p\":\"/Movies/long.mp4\",\"z\":3000,"), std::string::npos) << index_text();

    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "the phone opened again" : "the same session");
        if (reopened) {
            device.reset();
            open();
        }
        link->clear();
        auto next = run();
        ASSERT_TRUE(next) << next.error().message();
        EXPECT_EQ(next->unchanged, 2u);
        EXPECT_EQ(next->new_files + next->changed_files, 0u);
        EXPECT_EQ(next->found_bytes, 2 * kWholeSize);
        EXPECT_EQ(reads(), 0u);
    }
}

// A file whose size the phone doesn't tell (its field says 0xFFFFFFFF and it
// has no 64-bit property): the backup's totals count the sizes known, the
// report says how many are unknown, and a file's bytes join the total once
// they are read.
TEST_F(BackupFixture, AFileOfUnknownSizeCountsNothingInTheStartingTotal) {
    options.name = "Kim";
    link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_PROP_LIST) return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
    without({op::GET_OBJECT_PROP_VALUE});
    add("/DCIM/a.jpg", mock::sample_bytes(1, 1000));
    const uint32_t h = add("/DCIM/b.mp4", mock::sample_bytes(2, 2000));
    phone.lock()->edit(h)->info_size = 0xFFFFFFFFu;

    auto report = run();
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->unknown_sizes, 1u);
    EXPECT_EQ(report->found_bytes, 1000u);
    EXPECT_EQ(read_local(local("Internal storage/DCIM/b.mp4")), mock::sample_bytes(2, 2000));
    bool copying = false;
    for (const transfer::Progress& p : progress) {
        if (p.phase == "scanning") {
            EXPECT_LE(p.bytes_total, 1000u);
        }
        if (p.phase == "copying" && !copying) {
            copying = true;
            EXPECT_EQ(p.bytes_total, 1000u);
        }
    }
    EXPECT_TRUE(copying);
    EXPECT_EQ(progress.back().bytes_total, 3000u);
    EXPECT_EQ(progress.back().bytes_done, 3000u);
}

} // namespace
} // namespace qx::testing
