/*
 * Checks the helpers around a backup folder: the error for a missing destination, the disk-full
 * message, the recognition and sweeping of part files, and the conversion of seconds to a local
 * date. The message tests are tables of folders and expected texts, and the volume table runs
 * against a made-up set of mounts so that the machine's own disks do not matter. The sweep tests
 * build small trees in a temporary folder and look at what is left. The date test changes the time
 * zone of the whole process, so nothing else in it may depend on TZ meanwhile.
 */
#include "backup/destination.hpp"
#include "download_support_test.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace fsys = std::filesystem;
using namespace qx::backup;
using qx::testing::TempDir;

namespace {

// The temporary stream is closed at the end of the statement, so the one-byte file is complete
// before the caller goes on.
void touch(const fsys::path& p) { std::ofstream(p) << "x"; }

// Sets TZ for the life of the object and restores it afterwards.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone) {
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        // A variable that was unset is removed again rather than left empty.
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

} // namespace

TEST(BackupDestination, MissingFolderNamesItsLastComponent) {
    struct Case {
        const char* folder;
        const char* name;
    };
    // A trailing slash or "/." does not hide the last component, while "/" and "/a/.." yield no
    // name and are shown whole. The byte FF is not valid UTF-8 and comes out as the replacement
    // character, EF BF BD.
    const Case cases[] = {
        {"/Users/me/Phone Backups/Pixel 7", "Pixel 7"},
        {"/Users/me/Phone Backups/Pixel 7/", "Pixel 7"},
        {"/Users/me/Pixel/.", "Pixel"},
        {"/", "/"},
        {"/a/..", "/a/.."},
        {"relative", "relative"},
        {"/x/bad\xFFname", "bad\xEF\xBF\xBDname"},
    };
    for (const auto& c : cases) {
        const auto e = destination_missing(c.folder);
        EXPECT_EQ(e.message(),
                  std::string("The backup folder \u201C") + c.name + "\u201D was moved, deleted or disconnected")
            << c.folder;
        // Reason, code and kind must not vary with the folder; only the message does.
        EXPECT_STREQ(e.reason(), "destination_missing");
        EXPECT_EQ(e.code(), 11);
        EXPECT_STREQ(e.kind(), "io");
        EXPECT_TRUE(e.is(qx::error::Error::Variant::Destination));
    }
}

TEST(BackupDestination, DiskFullNamesTheMountedVolume) {
    const std::set<fsys::path> mounts = {"/Volumes/Backup Disk",
                                         "/media/kim/USB STICK",
                                         "/run/media/kim/Ext",
                                         "/mnt/usb",
                                         "/mnt/usb/inner",
                                         "/home/kim/disk",
                                         "/home",
                                         "/srv/nas backups",
                                         "/"};
    VolumeProbe probe;
    probe.roots = {"/Volumes", "/media", "/run/media", "/mnt"};
    probe.is_mount_point = [&](const fsys::path& p) { return mounts.count(p) > 0; };
    struct Case {
        const char* folder;
        const char* message;
    };
    // The innermost mounted folder gives the name: "/mnt/usb/inner/x" names "inner" although
    // "/mnt/usb" is mounted too. A mount outside the roots counts as well, as "/srv/nas backups"
    // shows, but "/home" and "/" are reported as the computer's disk. So is an unmounted folder
    // below a root, and "/volumes" shows that case matters.
    const Case cases[] = {
        {"/Volumes/Backup Disk/Phone Backups/Pixel", "Backup Disk is full"},
        {"/Volumes/Backup Disk", "Backup Disk is full"},
        {"/media/kim/USB STICK/Backups/", "USB STICK is full"},
        {"/run/media/kim/Ext/a/../b", "Ext is full"},
        {"/mnt/usb/inner/x", "inner is full"},
        {"/mnt/usb/x", "usb is full"},
        {"/Users/me/Phone Backups", "This computer's disk is full"},
        {"/Volumes", "This computer's disk is full"},
        {"/volumes/Backup Disk", "This computer's disk is full"},
        {"/media/kim/not mounted/x", "This computer's disk is full"},
        {"/home/kim/disk/x", "disk is full"},
        {"/home/kim/Phone Backups", "This computer's disk is full"},
        {"/srv/nas backups/Pixel", "nas backups is full"},
        {"/srv/Pixel", "This computer's disk is full"},
        {"/", "This computer's disk is full"},
    };
    for (const auto& c : cases) EXPECT_EQ(disk_full_message(c.folder, probe), c.message) << c.folder;
}

TEST(BackupDestination, SystemProbeSeesTheRootAsMounted) {
    const auto probe = VolumeProbe::system();
    // Stops the test when the probe has no function to call, since the next line calls it.
    ASSERT_TRUE(probe.is_mount_point);
    EXPECT_TRUE(probe.is_mount_point("/"));
    // The folder does not exist, and the message still falls back to the computer's disk.
    EXPECT_EQ(disk_full_message("/definitely/not/a/volume"), "This computer's disk is full");
}

TEST(BackupDestination, PartFileNames) {
    EXPECT_TRUE(is_part_file_name(".IMG_1.jpg.1000-1700000000.qxpart"));
    EXPECT_TRUE(is_part_file_name(".a.qxpart"));
    // A part file needs a leading dot, the exact lower-case suffix and something between them.
    // Here nothing is left in between; ".a.qxpart" passes, so the numbers seen in longer names are
    // not required.
    EXPECT_FALSE(is_part_file_name(".qxpart"));
    EXPECT_FALSE(is_part_file_name("notes.qxpart"));
    EXPECT_FALSE(is_part_file_name(".IMG.jpg.10-0.QXPART"));
    EXPECT_FALSE(is_part_file_name(".hidden"));
    EXPECT_FALSE(is_part_file_name(""));
}

TEST(BackupDestination, SweepDeletesOnlyStalePartFiles) {
    // Runs once with an empty keep set and once with the first file in it, so that the same file
    // is first deleted and then spared.
    for (bool keep_first : {false, true}) {
        TempDir dir;
        const fsys::path root = dir.path();
        const fsys::path first = root / ".IMG_1.jpg.1000-1700000000.qxpart";
        touch(first);
        touch(root / "notes.qxpart");
        touch(root / ".hidden");
        touch(root / ".IMG.jpg.10-0.QXPART");
        fsys::create_directories(root / "sub");
        // Lies one level down, to show that the sweep enters subfolders.
        touch(root / "sub" / ".a.txt.5-0.qxpart");
        fsys::create_directories(root / ".x.qxpart"); // a folder with a part-file name stays
        std::set<fsys::path> keep;
        if (keep_first) keep.insert(first);
        remove_stale_parts(root, keep);
        EXPECT_EQ(fsys::exists(first), keep_first);
        EXPECT_TRUE(fsys::exists(root / "notes.qxpart"));
        EXPECT_TRUE(fsys::exists(root / ".hidden"));
        EXPECT_TRUE(fsys::exists(root / ".IMG.jpg.10-0.QXPART"));
        EXPECT_TRUE(fsys::is_directory(root / "sub"));
        EXPECT_FALSE(fsys::exists(root / "sub" / ".a.txt.5-0.qxpart"));
        EXPECT_TRUE(fsys::is_directory(root / ".x.qxpart"));
    }
}

TEST(BackupDestination, SweepDoesNotFollowLinks) {
    TempDir dir;
    const fsys::path outside = dir.path() / "outside";
    const fsys::path inside = dir.path() / "inside";
    fsys::create_directories(outside);
    fsys::create_directories(inside);
    touch(outside / ".keep.me.1-0.qxpart");
    fsys::create_directory_symlink(outside, inside / "link");
    // A link that itself has a part-file name: the sweep must remove the link and leave its target
    // alone.
    fsys::create_symlink(outside / ".keep.me.1-0.qxpart", inside / ".link.1-0.qxpart");
    remove_stale_parts(inside, {});
    EXPECT_TRUE(fsys::exists(outside / ".keep.me.1-0.qxpart"));
    // is_symlink examines the link itself, where exists would follow it to the target.
    EXPECT_TRUE(fsys::is_symlink(inside / "link"));
    EXPECT_FALSE(fsys::is_symlink(inside / ".link.1-0.qxpart")); // the link itself counts as a part file
}

TEST(BackupDestination, SweepOfAMissingFolderDoesNothing) {
    TempDir dir;
    // Must neither throw nor create the folder.
    remove_stale_parts(dir.path() / "nope", {});
    EXPECT_FALSE(fsys::exists(dir.path() / "nope"));
}

TEST(BackupDestination, LocalDay) {
    {
        // The braces end this guard before the next one starts, so each saves and restores the
        // original zone.
        ZoneGuard zone("UTC0");
        EXPECT_EQ(local_day(0), "1970-01-01");
        EXPECT_EQ(local_day(1709769600), "2024-03-07");
        // One second before the epoch belongs to the previous day: the division into days has to
        // round down, not towards zero.
        EXPECT_EQ(local_day(-1), "1969-12-31");
        EXPECT_EQ(local_day(951782400), "2000-02-29");
        EXPECT_EQ(local_day(-62135596800), "0001-01-01");
        EXPECT_EQ(local_day(253402300799), "9999-12-31");
        // One second after the last four-digit year the text grows by a digit instead of being
        // cut.
        EXPECT_EQ(local_day(253402300800), "10000-01-01");
    }
    {
        // In a TZ string a positive offset lies west of Greenwich, so local time is five hours
        // behind UTC: 0 is 19:00 on the day before, and 5 * 3600 is local midnight.
        ZoneGuard zone("EST5");
        EXPECT_EQ(local_day(0), "1969-12-31");
        EXPECT_EQ(local_day(5 * 3600), "1970-01-01");
    }
    {
        ZoneGuard zone("UTC0");
        // Moments at the ends of the range give a day and do not overflow.
        EXPECT_FALSE(local_day(INT64_MAX).empty());
        EXPECT_FALSE(local_day(INT64_MIN).empty());
    }
}

TEST(BackupDestination, NowIsNotNegative) {
    const int64_t t = now();
    // Stricter than the test's name: a machine whose clock starts at the epoch fails here.
    EXPECT_GT(t, 1600000000);
}
