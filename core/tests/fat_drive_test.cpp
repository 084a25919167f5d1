// Copies, imports and backups onto a real FAT drive, mounted through FUSE with
// fusefat where this machine allows it. Such a drive gives a renamed file the
// time of the rename: the date a part file was given is lost with its name,
// so each copy's final file must be dated once it has its name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "backup/run.hpp"
#include "device/part_file.hpp"
#include "download_support_test.hpp"
#include "import/media.hpp"

namespace qx::testing {
namespace {

namespace fsys = std::filesystem;

// An even time, which FAT keeps to the second.
constexpr int64_t kTaken = 1700000000;

bool has_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<dev_t> device_of(const fsys::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// A FAT image in a temporary folder, mounted read-write with fusefat for the
// life of the object.
class FatDrive {
  public:
    // Why no drive can be mounted here; none when one can.
    static std::optional<std::string> unavailable() {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or not usable here";
        if (::geteuid() != 0) return "fusefat mounts without a loop device only as root";
        for (const char* program : {"fusefat", "mkfs.fat", "umount"})
            if (!has_program(program)) return std::string(program) + " is not installed (scripts/install-deps)";
        return std::nullopt;
    }

    explicit FatDrive(const TempDir& dir) : image_(dir / "fat.img"), mount_(dir / "drive") {
        fsys::create_directories(mount_);
        if (std::system(("mkfs.fat -C '" + image_.native() + "' 16384 >/dev/null 2>&1").c_str()) != 0) return;
        const auto before = device_of(mount_);
        if (std::system(("fusefat -o rw+ '" + image_.native() + "' '" + mount_.native() + "' >/dev/null").c_str()) != 0)
            return;
        // The mount is there once the folder lies on another file system.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (device_of(mount_) != before) {
                mounted_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FatDrive() {
        if (mounted_) (void)std::system(("umount '" + mount_.native() + "'").c_str());
    }
    FatDrive(const FatDrive&) = delete;
    FatDrive& operator=(const FatDrive&) = delete;

    bool mounted() const { return mounted_; }
    const fsys::path& root() const { return mount_; }

  private:
    fsys::path image_;
    fsys::path mount_;
    bool mounted_ = false;
};

int64_t modified_of(const fsys::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

struct FatDriveTest : ::testing::Test, PhoneFixture {
    TempDir dir;
    std::optional<FatDrive> drive;

    void SetUp() override {
        if (auto why = FatDrive::unavailable()) GTEST_SKIP() << "no FAT drive through FUSE: " << *why;
        drive.emplace(dir);
        ASSERT_TRUE(drive->mounted()) << "fusefat could not mount a FAT image";
        add("DCIM/Camera/IMG_0001.jpg", mock::sample_bytes(1, 3000), kTaken);
        open();
    }
};

// The time a FAT drive keeps of the phone's: even seconds, read back in the
// zone it was written in.
void expect_phone_date(const fsys::path& file) {
    const int64_t kept = modified_of(file);
    EXPECT_LE(std::abs(kept - kTaken), device::LocalWriter::MODIFIED_SLACK) << file << " is dated " << kept;
}

TEST_F(FatDriveTest, ACopyToThisComputerKeepsThePhonesDate) {
    auto r = device->download_entries({entry("/DCIM/Camera/IMG_0001.jpg")}, drive->root() / "Copies", {},
                                      transfer::Control(), nullptr);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->files.size(), 1u) << (r->failed.empty() ? "" : r->failed[0].error.dump());
    EXPECT_EQ(read_local(drive->root() / "Copies/IMG_0001.jpg"), mock::sample_bytes(1, 3000));
    expect_phone_date(drive->root() / "Copies/IMG_0001.jpg");
}

TEST_F(FatDriveTest, AnImportKeepsThePhonesDate) {
    const fsys::path state = dir / "imports.json";
    auto r = import::import_new(*device, state, drive->root() / "Photos", import::ImportOptions{}, transfer::Control(),
                                nullptr);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->transfer.files.size(), 1u) << (r->transfer.failed.empty() ? "" : r->transfer.failed[0].error.dump());
    expect_phone_date(drive->root() / "Photos/IMG_0001.jpg");
}

TEST_F(FatDriveTest, ABackupKeepsThePhonesDate) {
    backup::Hooks hooks;
    hooks.sleep = [](std::chrono::milliseconds) {};
    auto r =
        backup::backup(*device, drive->root() / "Backup", backup::BackupOptions{}, transfer::Control(), nullptr, hooks);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->transfer.files.size(), 1u) << (r->transfer.failed.empty() ? "" : r->transfer.failed[0].error.dump());
    const fsys::path copy = drive->root() / "Backup" / r->storages.at(0).folder / "DCIM/Camera/IMG_0001.jpg";
    expect_phone_date(copy);
}

} // namespace
} // namespace qx::testing
