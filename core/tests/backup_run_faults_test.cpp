// Backups whose surroundings change under them: the record folder removed or
// replaced during a run, destinations that ignore letter case, and two runs
// into one folder at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "backup_run_support_test.hpp"
#include "text/case.hpp"

namespace qx::testing {
namespace {

using error::Error;

// The size of the regular file at a path as a destination that ignores letter
// case finds it: each component matches a name of any case (the exact one
// first). The temporary folder itself is case-sensitive.
std::optional<uint64_t> size_ignoring_case(const fs::path& path) {
    fs::path found = path.root_path();
    for (const fs::path& part : path.relative_path()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(found / part, ec))) {
            found /= part;
            continue;
        }
        const std::string want = text::to_lower(part.native());
        bool matched = false;
        for (const auto& e : fs::directory_iterator(found, ec)) {
            if (text::to_lower(e.path().filename().native()) == want) {
                found = e.path();
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_regular_file(found, ec)) return std::nullopt;
    return fs::file_size(found, ec);
}

struct BackupRunFaults : BackupFixture {
    BackupRunFaults() {
        add("/DCIM/a.jpg", fill(10, 1));
        add("/DCIM/b.jpg", fill(11, 2));
        add("/DCIM/c.jpg", fill(12, 3));
    }
};

TEST_F(BackupRunFaults, RecordFolderRemovedDuringTheRunIsWrittenAgain) {
    wrap([this](const device::Entry&) -> std::optional<Error> {
        if (calls == 2) fs::remove_all(folder / ".vantorell");
        return std::nullopt;
    });
    LogCapture log;
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->transfer.files.size(), 3u);
    // Everything the run did is on record: the manifest with this run, the
    // index with every copied file.
    const auto m = manifest();
    EXPECT_EQ(m.device.key, device->key());
    ASSERT_EQ(m.runs.size(), 1u);
    EXPECT_EQ(m.runs[0].copied, 3u);
    EXPECT_EQ(index().size(), 3u);
    EXPECT_TRUE(log.contains("backup: the folder .vantorell vanished"));

    // And the next run sees the files as unchanged.
    hooks.copy = nullptr;
    r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->unchanged, 3u);
    EXPECT_TRUE(r->transfer.files.empty());
}

TEST_F(BackupRunFaults, RecordFolderThatCannotBeMadeAgainEndsWithAnError) {
    wrap([this](const device::Entry&) -> std::optional<Error> {
        if (calls == 3) {
            fs::remove_all(folder / ".vantorell");
            write_local(folder / ".vantorell", std::string("a file in the way"));
        }
        return std::nullopt;
    });
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 11);
    EXPECT_STREQ(r.error().kind(), "io");
}

TEST_F(BackupRunFaults, FileRenamedOnlyInCaseIsNotReportedMissing) {
    hooks.ignores_case = true;
    hooks.local_size = size_ignoring_case;
    ASSERT_TRUE(run());
    ASSERT_TRUE(index().count("Internal storage/DCIM/a.jpg"));

    phone.phone_removes(mock::INTERNAL_STORAGE, "/DCIM/a.jpg");
    add("/DCIM/A.JPG", fill(10, 1));
    // On a destination that ignores case the old copy is the new name's file.
    fs::rename(local("Internal storage/DCIM/a.jpg"), local("Internal storage/DCIM/A.JPG"));
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->missing, 0u);
    EXPECT_TRUE(r->missing_files.empty());
    EXPECT_EQ(r->adopted, 1u);
    const auto idx = index();
    EXPECT_EQ(idx.count("Internal storage/DCIM/a.jpg"), 0u);
    EXPECT_EQ(idx.count("Internal storage/DCIM/A.JPG"), 1u);

    // On a case-sensitive destination the two names are two files.
    hooks.ignores_case = false;
    hooks.local_size = nullptr;
    phone.phone_removes(mock::INTERNAL_STORAGE, "/DCIM/A.JPG");
    add("/DCIM/a.jpg", fill(10, 1));
    r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->missing, 1u);
}

TEST_F(BackupRunFaults, NamesThatDifferOnlyInCaseClashOnADestinationThatIgnoresCase) {
    add("/DCIM/A.JPG", fill(5, 4));
    hooks.ignores_case = true;
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    // The listing puts A.JPG before a.jpg (equal lower-cased names keep the
    // phone's order); the first in walk order is copied.
    EXPECT_EQ(r->new_files, 4u);
    ASSERT_EQ(r->transfer.failed.size(), 1u);
    const std::string second = r->transfer.failed[0].source;
    const std::string first = second == "/DCIM/a.jpg" ? "A.JPG" : "a.jpg";
    EXPECT_EQ(r->transfer.failed[0].error,
              Error::io("A file named “" + first + "” is already in the backup under another spelling.").to_json());
    EXPECT_EQ(r->transfer.files.size(), 3u);
    EXPECT_EQ(manifest().runs.back().failed_count, 1u);

    TempDir other;
    folder = other / "sensitive";
    hooks.ignores_case = false;
    r = run();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->transfer.files.size(), 4u);
}

// Three backups of IMG.jpg and img.JPG onto a destination that ignores
// letter case: the first spelling stays the backup's, the other is refused at
// every run and never copied over it, also once the phone lists it first.
void three_runs_onto_a_destination_that_ignores_case(BackupBase& b) {
    const Bytes upper = fill(10, 7);
    b.add("/DCIM/IMG.jpg", upper);
    b.add("/DCIM/img.JPG", fill(12, 8));
    const std::string refused = "A file named “IMG.jpg” is already in the backup under another spelling.";
    for (int i = 1; i <= 3; ++i) {
        if (i == 3) b.change("/DCIM/IMG.jpg", upper); // now listed after img.JPG
        auto r = b.run();
        ASSERT_TRUE(r) << "run " << i << ": " << r.error().message();
        EXPECT_EQ(r->transfer.files.size(), i == 1 ? 4u : 0u) << "run " << i;
        ASSERT_EQ(r->transfer.failed.size(), 1u) << "run " << i;
        EXPECT_EQ(r->transfer.failed[0].source, "/DCIM/img.JPG") << "run " << i;
        EXPECT_EQ(r->transfer.failed[0].error, Error::io(refused).to_json()) << "run " << i;
        EXPECT_EQ(r->replaced, 0u) << "run " << i;
        EXPECT_EQ(r->unchanged, i == 1 ? 0u : 4u) << "run " << i;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(b.local("Internal storage/DCIM")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"IMG.jpg", "a.jpg", "b.jpg", "c.jpg"})) << "run " << i;
        EXPECT_EQ(read_local(b.local("Internal storage/DCIM/IMG.jpg")), upper) << "run " << i;
        EXPECT_FALSE(exists_local(b.local("Older versions"))) << "run " << i;
        const auto idx = b.index();
        EXPECT_TRUE(idx.count("Internal storage/DCIM/IMG.jpg")) << "run " << i;
        EXPECT_FALSE(idx.count("Internal storage/DCIM/img.JPG")) << "run " << i;
    }
}

TEST_F(BackupRunFaults, EveryFileTakesPartInTheCaseCheckOfEveryRun) {
    hooks.ignores_case = true;
    hooks.local_size = size_ignoring_case;
    three_runs_onto_a_destination_that_ignores_case(*this);
}

// The same onto a real file system that ignores letter case (an exFAT or FAT
// volume), named by VANTORELL_CASELESS_DIR: a folder on it that may be written.
TEST_F(BackupRunFaults, EveryFileTakesPartInTheCaseCheckOnARealCaselessVolume) {
    const char* dir = std::getenv("VANTORELL_CASELESS_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "VANTORELL_CASELESS_DIR names no folder on a caseless volume";
    const fs::path mine = fs::path(dir) / ("qx-caseless-" + std::to_string(::getpid()));
    std::error_code ec;
    if (!fs::create_directory(mine, ec)) GTEST_SKIP() << mine << " cannot be made";
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(p, ignored);
        }
    } cleanup{mine};
    write_local(mine / "probe", std::string("x"));
    if (!exists_local(mine / "PROBE")) GTEST_SKIP() << dir << " is not on a volume that ignores letter case";
    folder = mine / "Pixel backup";
    three_runs_onto_a_destination_that_ignores_case(*this);
}

TEST_F(BackupRunFaults, TwoPhoneFilesOfOneLocalNameNeverCopyOverEachOther) {
    // The phone lists two files of the same name in one folder.
    add("/DCIM/a.jpg", fill(20, 9));
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->transfer.failed.size(), 1u);
    EXPECT_EQ(r->transfer.failed[0].source, "/DCIM/a.jpg");
    // Said as it is: the same name, not another spelling.
    EXPECT_EQ(
        r->transfer.failed[0].error,
        Error::io("A file named “a.jpg” is already in the backup, copied from another file on the phone.").to_json());
    const Bytes first = read_local(local("Internal storage/DCIM/a.jpg"));
    for (int i = 0; i < 2; ++i) {
        r = run();
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->transfer.files.empty());
        EXPECT_EQ(r->transfer.failed.size(), 1u);
        EXPECT_EQ(read_local(local("Internal storage/DCIM/a.jpg")), first);
        EXPECT_FALSE(exists_local(local("Older versions")));
    }
}

TEST_F(BackupRunFaults, SecondRunIntoTheSameFolderFailsAtOnce) {
    std::optional<Result<backup::BackupReport>> inner, inner_scan;
    wrap([&](const device::Entry&) -> std::optional<Error> {
        if (calls == 1) {
            backup::BackupOptions o;
            transfer::Control c;
            // The same folder under another spelling.
            inner = backup::backup(*device, folder / "." / "", o, c, nullptr, hooks);
            o.scan_only = true;
            inner_scan = backup::backup(*device, folder, o, c, nullptr, hooks);
        }
        return std::nullopt;
    });
    auto r = run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(inner && inner_scan);
    ASSERT_FALSE(*inner);
    EXPECT_TRUE(inner->error().is(Error::Variant::Io));
    EXPECT_EQ(inner->error().text(),
              "A backup into the folder “Pixel backup” is already running. Wait for it to finish.");
    // Looking is allowed meanwhile.
    EXPECT_TRUE(*inner_scan);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(manifest().runs.size(), 1u);

    // Once the first run ended the folder is free again.
    hooks.copy = nullptr;
    EXPECT_TRUE(run());
}

TEST_F(BackupRunFaults, RunsIntoDifferentFoldersMayOverlap) {
    TempDir other;
    std::optional<Result<backup::BackupReport>> inner;
    wrap([&](const device::Entry&) -> std::optional<Error> {
        if (calls == 1) {
            backup::Hooks plain;
            inner = backup::backup(*device, other / "b", backup::BackupOptions{}, transfer::Control{}, nullptr, plain);
        }
        return std::nullopt;
    });
    ASSERT_TRUE(run());
    ASSERT_TRUE(inner);
    EXPECT_TRUE(*inner);
}

} // namespace
} // namespace qx::testing
