// The computer's disk filling while files are copied from the phone: on every
// road (a copy to this computer, an import, a backup) the job ends saying the disk is
// full, keeps the files that fit, leaves no part file behind, and the phone is
// still there to copy from once there is room.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "backup_run_support_test.hpp"
#include "download_support_test.hpp"
#include "fs/file_layer.hpp"
#include "import/history.hpp"
#include "import/media.hpp"

namespace qx::testing {
namespace {

namespace op = ptp::codes::op;

// A disk with room for `room` more bytes: a write beyond it fails with ENOSPC,
// as the kernel fails it, after writing what still fits.
struct FillingDisk : qx::fs::FileLayer {
    mutable std::atomic<uint64_t> room;
    explicit FillingDisk(uint64_t bytes) : room(bytes) {}
    ssize_t write(int fd, const void* data, size_t size) const override {
        const uint64_t left = room.load();
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
        const ssize_t written = qx::fs::FileLayer::write(fd, data, n);
        if (written > 0) room -= static_cast<uint64_t>(written);
        return written;
    }
};

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).native());
    std::sort(out.begin(), out.end());
    return out;
}

// Files larger than the write buffer, so that the disk fills while the phone
// is sending, in pieces or in one whole read.
TEST(DiskFull, ACopyToThisComputerEndsSayingSoAndKeepsWhatFit) {
    for (const uint64_t chunk : {uint64_t{1} << 20, uint64_t{0}}) {
        for (const bool partial : {true, false}) {
            SCOPED_TRACE(std::to_string(chunk) + (partial ? " partial reads" : " whole reads"));
            PhoneFixture f;
            f.add("DCIM/a.jpg", mock::sample_bytes(1, 600'000));
            f.add("DCIM/b.mp4", mock::sample_bytes(2, 5'000'000));
            f.add("DCIM/c.jpg", mock::sample_bytes(3, 300'000));
            if (!partial) f.without({op::GET_PARTIAL_OBJECT_64, op::GET_PARTIAL_OBJECT});
            // A phone that takes a cancelled transaction for the cable pulled.
            f.link->cancel_drops_link = true;
            auto& d = f.open();
            const auto camera = d.list(mock::INTERNAL_STORAGE, "/DCIM");
            ASSERT_TRUE(camera);
            TempDir dir;
            FillingDisk disk(3'000'000);
            transfer::TransferOptions o;
            o.chunk_size = chunk;
            Result<transfer::TransferReport> r = [&] {
                qx::fs::ScopedFileLayer layer(disk);
                return d.download_entries(*camera, dir.path(), o, transfer::Control(), nullptr);
            }();
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().is(error::Error::Variant::Destination)) << r.error().message();
            EXPECT_STREQ(r.error().reason(), "disk_full");
            // What fit stays; nothing else is left on the full disk.
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.jpg"});
            EXPECT_EQ(read_local(dir / "a.jpg"), mock::sample_bytes(1, 600'000));
            // Read in pieces, the piece the disk filled in is read to its end
            // rather than cancelled: the phone is there, and copies the rest
            // once there is room. Read whole, such a phone is lost with the
            // cancel, but the job still says the disk is full.
            if (!partial) continue;
            EXPECT_FALSE(d.is_gone());
            auto again = d.download_entries(*camera, dir.path(), o, transfer::Control(), nullptr);
            ASSERT_TRUE(again) << again.error().message();
            EXPECT_EQ(read_local(dir / "b.mp4"), mock::sample_bytes(2, 5'000'000));
        }
    }
}

TEST(DiskFull, AnImportEndsSayingSoAndLeavesNoPartFile) {
    PhoneFixture f;
    f.add("DCIM/Camera/IMG_1.jpg", mock::sample_bytes(1, 600'000), 1709251260);
    f.add("DCIM/Camera/VID_2.mp4", mock::sample_bytes(2, 5'000'000), 1709251320);
    f.add("DCIM/Camera/IMG_3.jpg", mock::sample_bytes(3, 300'000), 1709251380);
    f.link->cancel_drops_link = true;
    auto& d = f.open();
    TempDir dir;
    const auto photos = dir / "Photos";
    FillingDisk disk(3'000'000);
    transfer::Control control;
    Result<import::ImportResult> r = [&] {
        qx::fs::ScopedFileLayer layer(disk);
        return import::import_new(d, dir / "imports.json", photos, import::ImportOptions{}, control, nullptr);
    }();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Destination)) << r.error().message();
    EXPECT_STREQ(r.error().reason(), "disk_full");
    const std::vector<std::string> left = names_in(photos);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("IMG_1.jpg"), std::string::npos);
    EXPECT_FALSE(d.is_gone());
}

struct DiskFullBackup : BackupFixture {};

// A backup onto a drive that fills ends saying so and leaves no part file of
// the file it was copying on the full drive.
TEST_F(DiskFullBackup, ABackupOntoADriveThatFillsLeavesNoPartFile) {
    add("DCIM/a.jpg", fill(600'000, 1), 1700000000);
    add("DCIM/b.mp4", fill(5'000'000, 2), 1700000000);
    add("DCIM/c.jpg", fill(300'000, 3), 1700000000);
    FillingDisk disk(3'000'000);
    Result<backup::BackupReport> r = [&] {
        qx::fs::ScopedFileLayer layer(disk);
        return run();
    }();
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.error().reason(), "disk_full") << r.error().message();
    EXPECT_EQ(std::ranges::count_if(names_in(folder), [](const std::string& n) { return n.ends_with(".qxpart"); }), 0);
    EXPECT_EQ(read_local(local("Internal storage/DCIM/a.jpg")), fill(600'000, 1));
    EXPECT_FALSE(device->is_gone());
    // With room again, the run goes on from there.
    auto again = run();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(read_local(local("Internal storage/DCIM/b.mp4")), fill(5'000'000, 2));
}

} // namespace
} // namespace qx::testing
