// Backups that end early and are taken up again: a cancel in the middle, a
// process killed in the middle (its files put back as a kill leaves them),
// part files kept for resume and swept at the end, failures that stop a run
// and failures that do not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup_run_support_test.hpp"
#include "device/part_file.hpp"

namespace qx::testing {
namespace {

using error::Error;

std::string name_of(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/DCIM/f%02d.jpg", i);
    return buf;
}

void add_files(BackupBase& b, int n) {
    for (int i = 0; i < n; ++i) b.add(name_of(i), fill(40 + i, static_cast<uint8_t>(i)), 1700000000 + i);
}

struct BackupRunStop : BackupFixture {
    void add_files(int n) { testing::add_files(*this, n); }
};

TEST_F(BackupRunStop, CancelInTheMiddleSavesWhatWasCopiedAndResumes) {
    add_files(6);
    wrap([this](const device::Entry&) -> std::optional<Error> {
        if (calls == 4) control.cancel->store(true); // seen inside the fourth copy
        return std::nullopt;
    });
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Cancelled));
    const auto m = manifest();
    ASSERT_EQ(m.runs.size(), 1u);
    EXPECT_EQ(m.runs[0].state, "cancelled");
    EXPECT_FALSE(m.runs[0].stopped);
    EXPECT_EQ(m.runs[0].copied, 3u);
    EXPECT_EQ(index().size(), 3u);

    control.cancel->store(false);
    hooks.copy = nullptr;
    r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->unchanged, 3u);
    EXPECT_EQ(sources(r->transfer), (std::vector<std::string>{name_of(3), name_of(4), name_of(5)}));
    EXPECT_EQ(index().size(), 6u);
}

TEST_F(BackupRunStop, KilledInTheMiddleResumesWithoutCopyingTwice) {
    // Thirty small files and one large one that sorts after them.
    add_files(30);
    constexpr uint64_t big = 20u << 20;
    ASSERT_TRUE(phone.add_synthetic_file(mock::INTERNAL_STORAGE, "/Movies/big.mp4", big, 3, 1700000000));
    std::string index_at_kill, manifest_at_kill;
    hooks.copy = [&](const device::Entry& e, const fs::path& t, const transfer::TransferOptions& o,
                     const transfer::Control& c, transfer::Tracker& tr) -> Result<transfer::FileResult> {
        if (e.name != "big.mp4") return real_copy(e, t, o, c, tr);
        // The process dies after the first chunk of the large file: what is on
        // disk now is what a kill leaves. The line of the file copied last is
        // written while this one is read.
        for (int wait = 0; wait < 1000; ++wait) {
            index_at_kill = index_text();
            if (std::count(index_at_kill.begin(), index_at_kill.end(), '\n') >= 30) break;
            ::usleep(5000);
        }
        manifest_at_kill = read_text(backup::manifest_path(folder));
        transfer::Control dying;
        transfer::Tracker inner([&](const transfer::Progress& p) {
            if (p.bytes_done >= (8u << 20)) dying.cancel->store(true);
        });
        auto copied = real_copy(e, t, o, dying, inner);
        EXPECT_FALSE(copied);
        return fail(Error::cancelled());
    };
    ASSERT_FALSE(run());
    // Each copied file's line is on disk while the next copy runs.
    EXPECT_EQ(std::count(index_at_kill.begin(), index_at_kill.end(), '\n'), 30);
    // The power cut that follows loses the last five lines the disk had not
    // kept yet.
    size_t cut = 0;
    for (int line = 0; line < 25; ++line) cut = index_at_kill.find('\n', cut) + 1;
    write_local(backup::files_path(folder), index_at_kill.substr(0, cut));
    write_local(backup::manifest_path(folder), manifest_at_kill);
    const fs::path part = local("Internal storage/Movies") /
                          device::part_file_name(device->stat(mock::INTERNAL_STORAGE, "/Movies/big.mp4").value());
    ASSERT_TRUE(exists_local(part));

    hooks.copy = nullptr;
    link->clear();
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    // The five files whose lines were lost are taken in once the phone
    // showed it holds their bytes, not copied again; the large file continues
    // from its part file, whose last piece is checked against the phone's.
    EXPECT_EQ(r->adopted, 5u);
    EXPECT_EQ(r->unchanged, 30u);
    ASSERT_EQ(r->transfer.files.size(), 1u);
    EXPECT_EQ(r->transfer.files[0].outcome, transfer::Outcome::Resumed);
    const uint32_t big_handle = entry("/Movies/big.mp4").handle;
    for (const SentCommand& c : link->commands())
        if ((c.code == ptp::codes::op::GET_PARTIAL_OBJECT_64 || c.code == ptp::codes::op::GET_PARTIAL_OBJECT) &&
            c.params[0] == big_handle) {
            EXPECT_GE(offset_of(c), (8u << 20) - 65536);
        }
    EXPECT_EQ(fs::file_size(local("Internal storage/Movies/big.mp4")), big);
    EXPECT_FALSE(exists_local(part));
    EXPECT_EQ(index().size(), 31u);
}

TEST_F(BackupRunStop, PartFilesOfFailedCopiesAreKeptAndStaleOnesSwept) {
    add_files(3);
    open();
    const device::Entry failing = device->stat(mock::INTERNAL_STORAGE, name_of(1)).value();
    const fs::path dcim = local("Internal storage/DCIM");
    const fs::path kept = dcim / device::part_file_name(failing);
    const fs::path stale = dcim / ".f01.jpg.999-0.qxpart";
    const fs::path stale_deep = local("Internal storage/Other/.x.bin.5-0.qxpart");
    write_local(kept, std::string("partial"));
    write_local(stale, std::string("old"));
    write_local(stale_deep, std::string("old"));
    wrap([&](const device::Entry& e) -> std::optional<Error> {
        if (e.path == failing.path) return Error::protocol("a broken answer");
        return std::nullopt;
    });
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->transfer.failed.size(), 1u);
    EXPECT_EQ(r->transfer.failed[0].source, name_of(1));
    EXPECT_EQ(manifest().runs.back().failed_count, 1u);
    EXPECT_EQ(manifest().runs.back().state, "completed");
    EXPECT_TRUE(exists_local(kept));
    EXPECT_FALSE(exists_local(stale));
    EXPECT_FALSE(exists_local(stale_deep));
    // The file after the failed one was copied.
    EXPECT_EQ(sources(r->transfer), (std::vector<std::string>{name_of(0), name_of(2)}));
}

TEST_F(BackupRunStop, StoppedRunKeepsEveryPartFile) {
    add_files(2);
    const fs::path stale = local("Internal storage/DCIM/.gone.jpg.3-0.qxpart");
    write_local(stale, std::string("old"));
    wrap([](const device::Entry&) -> std::optional<Error> { return Error::disconnected(); });
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Disconnected));
    EXPECT_TRUE(exists_local(stale));
    const auto m = manifest();
    EXPECT_EQ(m.runs.back().state, "stopped");
    EXPECT_EQ(m.runs.back().stopped, Error::disconnected().to_json());
    // A file that stopped the run is not a failure of it.
    EXPECT_EQ(m.runs.back().failed_count, 0u);
}

// Device answers 0x2013 (store not available) and 0x200F (access denied) read
// as a locked phone once two files in a row get them.
TEST_F(BackupRunStop, LockedAnswersStopTheRunOnlyTwiceInARow) {
    struct Case {
        std::vector<int> failing; // indexes of the files that get the answer
        bool stops;
        size_t failures;
    };
    const Case cases[] = {
        {{0, 2}, false, 2},
        {{0, 1}, true, 1},
        {{1}, false, 1},
    };
    for (const Case& c : cases) {
        BackupBase t;
        testing::add_files(t, 4);
        const uint16_t codes[] = {0x2013, 0x200F};
        t.wrap([&t, &c, &codes](const device::Entry&) -> std::optional<Error> {
            const int i = t.calls - 1;
            if (std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end())
                return Error::device(codes[i % 2], 0x95C1, "The phone's storage is not available");
            return std::nullopt;
        });
        auto r = t.run();
        EXPECT_EQ(!r, c.stops);
        if (c.stops) {
            EXPECT_TRUE(r.error().is(Error::Variant::Locked));
        }
        EXPECT_EQ(t.manifest().runs.back().failed_count, c.failures);
    }
}

TEST_F(BackupRunStop, FullDiskStopsWithTheDiskNamed) {
    add_files(3);
    wrap([this](const device::Entry&) -> std::optional<Error> {
        if (calls == 2) return Error::from_errno(ENOSPC);
        return std::nullopt;
    });
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Destination));
    EXPECT_STREQ(r.error().reason(), "disk_full");
    EXPECT_EQ(r.error().text(), backup::disk_full_message(folder));
    EXPECT_EQ(manifest().runs.back().state, "stopped");
    EXPECT_EQ(index().size(), 1u);
}

TEST_F(BackupRunStop, VanishedBackupFolderStopsAndIsNotMadeAgain) {
    add_files(3);
    wrap([this](const device::Entry&) -> std::optional<Error> {
        if (calls == 2) fs::remove_all(folder);
        return std::nullopt;
    });
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Destination));
    EXPECT_STREQ(r.error().reason(), "destination_missing");
    EXPECT_EQ(r.error().message(), backup::destination_missing(folder).message());
    EXPECT_FALSE(exists_local(folder));
}

TEST_F(BackupRunStop, FailuresBeyondFiveHundredAreCountedNotKept) {
    for (int i = 0; i < 502; ++i) add("/Many/m" + std::to_string(i), fill(1, 1));
    wrap([](const device::Entry&) -> std::optional<Error> { return Error::protocol("a broken answer"); });
    auto r = run();
    ASSERT_TRUE(r);
    const auto m = manifest();
    EXPECT_EQ(m.runs.back().failed_count, 502u);
    EXPECT_EQ(m.runs.back().failed.size(), 500u);
    EXPECT_EQ(r->transfer.failed.size(), 502u);
}

} // namespace
} // namespace qx::testing
