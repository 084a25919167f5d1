/*
 * Checks how a path is matched to its removable volume, its mount, its file system and its drive
 * name. Where SystemVolumePaths is under test, it mostly gets an invented mount table through a
 * callback and a temporary folder of links in place of the system's by-uuid one, so no drive has
 * to be attached. Cases that turn on whether a folder exists, or on stat(), use real folders in a
 * QTemporaryDir. The last two tests use FakeVolumePaths instead, which also stands in for the
 * shared instance while it lives.
 */
#include "platform/MountTable.h"
#include "platform/SystemVolumePaths.h"
#include "support/FakeVolumePaths.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace vantorell;

namespace {

// The layout is that of Linux's mountinfo: field three is the device as major:minor, field five
// the mount point, and the type and source follow the lone dash. Only the first line has an
// optional field before the dash, so the source is not at a fixed position. A space in a mount
// point is written \040, and the last line has too few fields to be a mount.
const QByteArray kVolumesMountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                     "90 22 8:17 / /media/alice/T7 rw,nosuid - exfat /dev/sdb1 rw\n"
                                     "91 22 8:33 / /media/alice/My\\040Disk rw - vfat /dev/sdc1 rw\n"
                                     "92 22 0:5 / /mnt/usb rw - tmpfs tmpfs rw\n"
                                     "broken line\n";

} // namespace

TEST(VolumePathsTest, AVolumeIsTheComponentAfterTheLongestRoot) {
  const QStringList roots = VolumePaths::rootsFor("alice");
  // Order matters here: if "/media/" came before "/media/alice/", the path /media/alice/T7 would
  // give the volume "alice" instead of "T7".
  EXPECT_EQ(roots, (QStringList{"/run/media/alice/", "/media/alice/", "/media/", "/mnt/", "/Volumes/"}));
  // Without a user name the two per-user roots are left out, not built with an empty component as
  // "/media//".
  EXPECT_EQ(VolumePaths::rootsFor(""), (QStringList{"/media/", "/mnt/", "/Volumes/"}));
  using Volume = VolumePaths::Volume;
  struct Case {
    const char *path;
    std::optional<Volume> volume;
  };
  // The cases also cover a path that needs tidying ("/./a/../"), a root with nothing after it,
  // which has no volume, and "/mediaX", which shares its first letters with a root but not the
  // whole component.
  const Case cases[] = {
      {"/media/alice/T7/Backups/Pixel", Volume{"T7", "/media/alice/T7"}},
      {"/run/media/alice/T7", Volume{"T7", "/run/media/alice/T7"}},
      {"/media/T7/x", Volume{"T7", "/media/T7"}},
      {"/Volumes/T7/./a/../b", Volume{"T7", "/Volumes/T7"}},
      {"/mnt/usb", Volume{"usb", "/mnt/usb"}},
      {"/Volumes", std::nullopt},
      {"/Volumes/", std::nullopt},
      {"/home/alice/Phone Backups", std::nullopt},
      {"/mediaX/T7", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(VolumePaths::volumeBelow(c.path, roots), c.volume) << c.path;
}

TEST(VolumePathsTest, MountedMeansAMountPointNotAFolderThatExists) {
  const MountTable table = MountTable::parse(kVolumesMountInfo);
  // Five lines give four mounts, as the broken one is dropped. This is an ASSERT because the next
  // check indexes the list.
  ASSERT_EQ(table.mounts().size(), 4u);
  EXPECT_EQ(table.mounts()[2], (MountTable::Mount{"8:33", "/media/alice/My Disk", "/dev/sdc1"}));
  EXPECT_TRUE(table.isMountPoint("/media/alice/T7/"));
  EXPECT_FALSE(table.isMountPoint("/media/alice/T7/Backups"));
  EXPECT_EQ(table.mountOf("/media/alice/T7/Backups")->source, "/dev/sdb1");
  // T70 begins with the text "T7" but is another folder, so a mount has to match whole components;
  // what remains is the root mount.
  EXPECT_EQ(table.mountOf("/media/alice/T70")->point, "/");

  QTemporaryDir dev;
  ASSERT_TRUE(QDir().mkpath(dev.filePath("by-uuid")));
  ASSERT_TRUE(QFile::link("/dev/sdb1", dev.filePath("by-uuid/1234-ABCD")));
  // No line of the table has /dev/sdz9 as its source, so this UUID must not turn up in
  // mountedUUIDs() below.
  ASSERT_TRUE(QFile::link("/dev/sdz9", dev.filePath("by-uuid/gone-uuid")));
  const SystemVolumePaths volumes(
      {VolumePaths::rootsFor("alice"), [] { return kVolumesMountInfo; }, dev.filePath("by-uuid")});
  EXPECT_TRUE(volumes.isVolumeMounted("/media/alice/T7/Backups"));
  EXPECT_TRUE(volumes.isVolumeMounted("/media/alice/My Disk/x"));
  // The table has no mount at this volume's folder, so the mount of "/" that holds the path does
  // not count for it.
  EXPECT_FALSE(volumes.isVolumeMounted("/media/alice/Unplugged/Backups"));
  EXPECT_TRUE(volumes.isVolumeMounted("/home/alice/Backups")) << "not on a removable volume";
  EXPECT_EQ(volumes.mountedUUIDs(), QSet<QString>{"1234-ABCD"});
  EXPECT_EQ(volumes.uuidOf("/media/alice/T7/Backups"), QStringLiteral("1234-ABCD"));
  // This path lies on /dev/sda1 through the root mount, and no link in the by-uuid folder points
  // to that device.
  EXPECT_EQ(volumes.uuidOf("/home/alice"), std::nullopt);

  const SystemVolumePaths unreadable(
      {VolumePaths::rootsFor("alice"), [] { return QByteArray(); }, dev.filePath("none")});
  // With an empty mount table nothing can be shown to be mounted, so a removable volume is
  // answered as not there.
  EXPECT_FALSE(unreadable.isVolumeMounted("/media/alice/T7/Backups"));
  EXPECT_TRUE(unreadable.mountedUUIDs().isEmpty());
}

// Only a volume that went away is missing: a plain folder under a removable
// root is there, and the user's own roots do not depend on $USER.
TEST(VolumePathsTest, APlainFolderUnderARemovableRootIsThere) {
  QTemporaryDir top;
  const QString mnt = top.filePath("mnt/");
  ASSERT_TRUE(QDir().mkpath(mnt + "backups/Phone"));
  ASSERT_TRUE(QDir().mkpath(mnt + "usb"));
  // Only "usb" is a mount point here; "backups" is a plain folder under the same root, and "T7" is
  // neither.
  const QByteArray mountInfo =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n92 22 0:5 / " + mnt.toUtf8() + "usb rw - tmpfs tmpfs rw\n";
  const SystemVolumePaths volumes({{mnt}, [mountInfo] { return mountInfo; }, top.filePath("none")});
  EXPECT_TRUE(volumes.isVolumeMounted(mnt + "backups/Phone")) << "a folder on the system's disk";
  // "New" does not exist, but "backups", the component right after the root, does, and that
  // decides the answer.
  EXPECT_TRUE(volumes.isVolumeMounted(mnt + "backups/New")) << "a folder still to be made there";
  EXPECT_TRUE(volumes.isVolumeMounted(mnt + "usb/Phone"));
  EXPECT_FALSE(volumes.isVolumeMounted(mnt + "T7/Phone")) << "a drive that went away";

  // With USER unset, userName() must still find a name by another way, and the default roots must
  // be built from it.
  const vantorell::testing::ScopedEnv noUser("USER", std::nullopt);
  const QString user = VolumePaths::userName();
  ASSERT_FALSE(user.isEmpty());
  EXPECT_TRUE(SystemVolumePaths().removableRoots().contains("/media/" + user + "/"));
}

// The file system of a path: the device of its nearest existing folder, as
// stat() gives it, and the mount that holds that folder.
TEST(VolumePathsTest, TheFileSystemOfAPathIsThatOfItsNearestFolder) {
  QTemporaryDir top;
  // The temporary folder may itself be reached through a link, so the expected mount points are
  // built from its resolved path.
  const QString real = QFileInfo(top.path()).canonicalFilePath();
  ASSERT_TRUE(QDir().mkpath(real + "/usb/Phone"));
  ASSERT_TRUE(QFile::link(real + "/usb", real + "/link"));
  const QByteArray mountInfo =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n92 22 0:5 / " + real.toUtf8() + "/usb rw - tmpfs tmpfs rw\n";
  const SystemVolumePaths volumes({{}, [mountInfo] { return mountInfo; }, top.filePath("none")});
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
  // The device comes from stat(), not from the table's "0:5": nothing is really mounted on "usb",
  // so it shares the device of the folder above it.
  const QString device = QString::number(major(info.st_dev)) + ":" + QString::number(minor(info.st_dev));
  // "not yet" is missing, so the answer is that of "Phone", whose longest matching mount point is
  // "usb" and not "/".
  EXPECT_EQ(volumes.fileSystemOf(real + "/usb/Phone/not yet"), (VolumePaths::FileSystem{device, real + "/usb"}));
  EXPECT_EQ(volumes.fileSystemOf(real + "/link/Phone"), (VolumePaths::FileSystem{device, real + "/usb"}))
      << "a link leads to the folder's own file system";
  EXPECT_EQ(volumes.fileSystemOf(real)->mountPoint, "/");
}

TEST(VolumePathsTest, TheSharedVolumesCanBeReplaced) {
  {
    // The inner block ends the fake's life, after which shared() must give the system's own object
    // again.
    vantorell::testing::FakeVolumePaths fake;
    fake.mountPoints = {"/media/alice/T7"};
    EXPECT_EQ(&VolumePaths::shared(), &fake);
    EXPECT_TRUE(VolumePaths::shared().isVolumeMounted("/media/alice/T7/x"));
    EXPECT_FALSE(VolumePaths::shared().isVolumeMounted("/media/alice/T8/x"));
  }
  EXPECT_NE(dynamic_cast<SystemVolumePaths *>(&VolumePaths::shared()), nullptr);
}

// A drive is named as a person knows it (its label, its removable volume, the
// folder it is mounted on); the computer's own disk has no name, even with a
// label.
TEST(VolumePathsTest, ADriveIsNamedUnlessItIsTheComputersOwnDisk) {
  vantorell::testing::FakeVolumePaths fake;
  using FileSystem = VolumePaths::FileSystem;
  fake.fileSystems = {{"/", FileSystem{"8:1", "/"}},
                      {"/home", FileSystem{"8:2", "/home"}},
                      {"/media/alice/T7", FileSystem{"8:17", "/media/alice/T7"}},
                      {"/media/alice/Stick", FileSystem{"8:33", "/media/alice/Stick"}},
                      {"/home/kim/second disk", FileSystem{"8:49", "/home/kim/second disk"}},
                      {"/srv/nas", FileSystem{"0:52", "/srv/nas"}}};
  // The label on "/" must be ignored, while the one for Stick must win over its folder name
  // "Stick".
  fake.names = {{"/", "cloudimg-rootfs"}, {"/media/alice/Stick/Backups", "STICK LABEL"}};
  struct Case {
    const char *path;
    std::optional<QString> name;
  };
  // T7 has no label and takes its volume name; "second disk" and "nas" take the last component of
  // their mount points. "/home" is a separate device from "/", yet still gets no name.
  const Case cases[] = {
      {"/home/kim/Phone Backups", std::nullopt},
      {"/Phone Backups", std::nullopt},
      {"/media/alice/T7/Backups", QStringLiteral("T7")},
      {"/media/alice/Stick/Backups", QStringLiteral("STICK LABEL")},
      {"/home/kim/second disk/Pixel", QStringLiteral("second disk")},
      {"/srv/nas/Pixel", QStringLiteral("nas")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fake.driveName(QString::fromUtf8(c.path)), c.name) << c.path;
}
