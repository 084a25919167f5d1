// The identity of bundles on disk and where the running copy lives.
#include "platform/PropertyList.h"
#include "update/InstallLocation.h"
#include "update/InstalledApp.h"

#include "ReleaseFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vantorell;
using namespace vantorell::testing;

// buildFrom() accepts only text that is entirely one signed decimal number within int64_t. Absent
// text, a stray character or a number out of range all give 0, so a caller can't tell an
// unreadable build from a real build 0.
TEST(UpdateInstalledApp, BuildsAreWholeDecimalNumbers) {
  struct Case {
    std::optional<QString> text;
    int64_t build;
  };
  // The ends of the range matter: 9223372036854775807 is INT64_MAX and is kept, while one more
  // gives 0 instead of being clamped or wrapping round. A leading space is refused too, although
  // QString's own number conversion would skip it, and a lone sign has no digits to read.
  const Case cases[] = {
      {QStringLiteral("202610010000"), 202610010000LL},
      {QStringLiteral("+7"), 7},
      {QStringLiteral("-3"), -3},
      {QStringLiteral(""), 0},
      {QStringLiteral("12a"), 0},
      {QStringLiteral("1.2"), 0},
      {QStringLiteral(" 7"), 0},
      {QStringLiteral("+"), 0},
      {QStringLiteral("9223372036854775808"), 0},
      {QStringLiteral("9223372036854775807"), INT64_MAX},
      {QStringLiteral("-9223372036854775808"), INT64_MIN},
      {std::nullopt, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(InstalledApp::buildFrom(c.text), c.build) << qPrintable(c.text.value_or(QStringLiteral("(absent)")));
}

// at() needs a readable property list whose CFBundleIdentifier is a string. The other keys are
// optional: one that is absent or has the wrong type falls back to a default and doesn't fail the
// bundle.
TEST(UpdateInstalledApp, ReadsABundleOnDiskOrNothing) {
  QTemporaryDir dir;
  const QString app = dir.filePath(QStringLiteral("Vantorell.app"));
  const QString plist = app + QStringLiteral("/Contents/Info.plist");
  // This has to run before the loop below, which writes the first Info.plist. Nothing here makes
  // the Contents folder, so writeFile() must create it along with the file.
  EXPECT_FALSE(InstalledApp::at(app)) << "no Info.plist";

  // The key is present but holds an integer, so a check for mere presence would wrongly accept it.
  const QString numberIdentifier = QStringLiteral("<key>CFBundleIdentifier</key><integer>7</integer>");
  struct Case {
    QByteArray xml;
    bool readable;
  };
  // The row order matters: each row overwrites the same file, and the checks after the loop read
  // what the last one left, so the readable row must stay last. The row starting with bplist00 has
  // the header of a binary property list, a form that is refused.
  const Case cases[] = {
      {infoPlist({}, numberIdentifier), false},
      {infoPlist({{QStringLiteral("CFBundleName"), QStringLiteral("Vantorell")}}), false},
      {infoPlist({}), false},
      {"bplist00\xd1\x01\x02", false},
      {infoPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.kelvra.vantorell")}}), true},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(writeFile(plist, c.xml));
    EXPECT_EQ(bool(InstalledApp::at(app)), c.readable) << c.xml.constData();
  }
  // Reads the plist left by the last row, which gives an identifier but no version or build, so
  // those two show their defaults.
  const auto bare = InstalledApp::at(app);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->version, QStringLiteral("0.0.0"));
  EXPECT_EQ(bare->build, 0);
  // Compared with current() and not with a literal, because the value depends on the machine
  // running the test.
  EXPECT_EQ(bare->system, InstalledApp::current().system);

  // The short version is a <real> here, not a <string>, so it counts as absent: the version
  // becomes 0.0.0 and not 1.2, while the identifier and the build are still read.
  ASSERT_TRUE(writeFile(plist, infoPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("x.y")},
                                          {QStringLiteral("CFBundleVersion"), QStringLiteral("202611011200")}},
                                         QStringLiteral("<key>CFBundleShortVersionString</key><real>1.2</real>"))));
  const auto numbered = InstalledApp::at(app);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->bundleIdentifier, QStringLiteral("x.y"));
  EXPECT_EQ(numbered->version, QStringLiteral("0.0.0"));
  EXPECT_EQ(numbered->build, 202611011200LL);
}

// Both oversized inputs carry a valid identifier ahead of the excess, so it is the nesting or the
// size that makes them unreadable and not a missing key.
TEST(UpdateInstalledApp, HugeOrDeeplyNestedPropertyListsAreUnreadable) {
  const QByteArray identifier = "<key>CFBundleIdentifier</key><string>com.kelvra.vantorell</string>";
  QByteArray deep = identifier + "<key>deep</key>";
  for (int i = 0; i < 200; ++i)
    deep += "<array>";
  for (int i = 0; i < 200; ++i)
    deep += "</array>";
  // The filler string alone is kLargestFile bytes long, so with the tags around it the file is
  // certain to exceed the limit.
  const QByteArray huge =
      identifier + "<key>big</key><string>" + QByteArray(PropertyList::kLargestFile, 'x') + "</string>";
  EXPECT_FALSE(PropertyList::parse(infoPlist({}, QString::fromLatin1(deep))));
  QTemporaryDir dir;
  // The size case goes through read() on a real file, whereas the nesting case above is handed
  // straight to parse().
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Info.plist")), infoPlist({}, QString::fromLatin1(huge))));
  EXPECT_FALSE(PropertyList::read(dir.filePath(QStringLiteral("Info.plist"))));
  // Within the limits, nesting is fine and only top-level strings count as text.
  const auto nested = PropertyList::parse(
      infoPlist({}, QStringLiteral("<key>a</key><dict><key>CFBundleIdentifier</key><string>inner</string></dict>")));
  ASSERT_TRUE(nested);
  // The only identifier sits inside the dictionary under "a". A lookup that searched nested
  // dictionaries would return "inner" and give a bundle the wrong identity.
  EXPECT_FALSE(nested->text(QStringLiteral("CFBundleIdentifier")));
  // A second root element after the first makes the whole input unreadable, even though the first
  // is complete. In the next check an unknown element has the same effect; it isn't skipped.
  EXPECT_FALSE(PropertyList::parse("<plist><dict><key>a</key><string>b</string></dict></plist><plist/>"));
  EXPECT_FALSE(PropertyList::parse("<plist><dict><key>a</key><unknown/></dict></plist>"));
}

// An executable in <name>.app/Contents/MacOS belongs to the .app folder three levels up. In any
// other layout the answer is the folder that holds the executable.
TEST(UpdateInstalledApp, TheMainBundleIsTheAppFolderAroundTheExecutable) {
  EXPECT_EQ(InstalledApp::mainBundlePathFor(QStringLiteral("/opt/Vantorell.app/Contents/MacOS/Vantorell")),
            QStringLiteral("/opt/Vantorell.app"));
  EXPECT_EQ(InstalledApp::mainBundlePathFor(QStringLiteral("/home/me/build/app/vantorell")),
            QStringLiteral("/home/me/build/app"));
  // A folder called just ".app" has no name before the suffix, so it isn't taken for a bundle and
  // the executable's own folder is returned.
  EXPECT_EQ(InstalledApp::mainBundlePathFor(QStringLiteral("/x/.app/Contents/MacOS/v")),
            QStringLiteral("/x/.app/Contents/MacOS"));
  // The test program runs from the build tree: no bundle, so the defaults.
  EXPECT_EQ(InstalledApp::current().bundleIdentifier, QStringLiteral("com.kelvra.vantorell"));
  EXPECT_EQ(InstalledApp::current().system.size(), 3u);
  EXPECT_GE(InstalledApp::current().system[0], 2);
}

namespace {

// mountinfo lines: a writable root, a read-only image under /media/me, a
// read-only disk elsewhere, a writable stick under /media/me, a read-only
// image below /Volumes whose point holds a space.
const QByteArray kMountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "40 22 7:0 / /media/me/Vantorell ro,nosuid,nodev shared:9 - iso9660 /dev/loop0 ro\n"
                              "41 22 8:17 / /srv/readonly ro,relatime shared:10 - ext4 /dev/sdb1 ro\n"
                              "42 22 8:33 / /media/me/STICK rw,relatime shared:11 - vfat /dev/sdc1 rw\n"
                              "43 22 7:1 / /Volumes/Vantorell\\0401.2 rw,relatime shared:12 - hfsplus /dev/loop1 ro\n";

// Builds a location from invented surroundings, so the result doesn't depend on the mounts or
// permissions of the machine running the test. Without a writable callback every path counts as
// writable, which leaves the mount table to decide the outcome.
InstallLocation locationOf(const QString &bundle, std::function<bool(const QString &)> writable = nullptr) {
  InstallLocation::Environment environment;
  environment.bundle = bundle;
  environment.applicationFolders = {QStringLiteral("/Applications"), QStringLiteral("/home/me/Applications"),
                                    QStringLiteral("/opt")};
  environment.removableRoots = [] {
    return QStringList{QStringLiteral("/media/me"), QStringLiteral("/media"), QStringLiteral("/Volumes")};
  };
  // In the table a space in a mount point is written as the octal escape \040, so \0401.2 must be
  // read as a space followed by 1.2, giving /Volumes/Vantorell 1.2.
  environment.mountInfo = [] { return kMountInfo; };
  environment.isWritable = writable ? writable : [](const QString &) { return true; };
  return InstallLocation::at(environment);
}

} // namespace

// A disk image takes two things together: the volume is read-only and it lies under a removable
// root. /srv/readonly meets only the first and /media/me/STICK only the second.
TEST(UpdateInstallLocation, ReadOnlyVolumesUnderRemovableRootsAreDiskImages) {
  struct Case {
    const char *bundle;
    std::optional<QString> volume;
  };
  // Each bundle also lies under the root mount "/", so the deepest mount point has to win. The
  // /Volumes entry is mounted rw and only its last field, the file system's own options, says ro;
  // that is enough to count as read-only.
  const Case cases[] = {
      {"/media/me/Vantorell/Vantorell.app", QStringLiteral("/media/me/Vantorell")},
      {"/Volumes/Vantorell 1.2/Vantorell.app", QStringLiteral("/Volumes/Vantorell 1.2")},
      {"/srv/readonly/Vantorell.app", std::nullopt},
      {"/media/me/STICK/Vantorell.app", std::nullopt},
      {"/home/me/Vantorell.app", std::nullopt},
  };
  for (const Case &c : cases) {
    const InstallLocation location = locationOf(QString::fromUtf8(c.bundle));
    EXPECT_EQ(location.isOnDiskImage, bool(c.volume)) << c.bundle;
    EXPECT_EQ(location.volume, c.volume) << c.bundle;
    EXPECT_FALSE(location.isTranslocated);
    EXPECT_EQ(location.original, location.bundle);
    // The callback says every path is writable, so this message comes from the read-only image
    // alone. For /srv/readonly the same answer means no problem is reported.
    if (c.volume)
      EXPECT_EQ(location.problem(),
                QStringLiteral("Vantorell is running from a read-only folder, which can't be changed."));
    else
      EXPECT_EQ(location.problem(), std::nullopt) << c.bundle;
  }
}

// The bundle must sit directly in an application folder: /Applications/Tools doesn't count. A path
// below /System/Volumes/Data, where macOS keeps its data volume, is treated like the same path
// without that prefix.
TEST(UpdateInstallLocation, ApplicationFoldersAndWritability) {
  EXPECT_TRUE(locationOf(QStringLiteral("/Applications/Vantorell.app")).inApplications);
  EXPECT_TRUE(locationOf(QStringLiteral("/opt/Vantorell.app")).inApplications);
  EXPECT_TRUE(locationOf(QStringLiteral("/home/me/Applications/Vantorell.app")).inApplications);
  EXPECT_TRUE(locationOf(QStringLiteral("/System/Volumes/Data/Applications/Vantorell.app")).inApplications);
  EXPECT_FALSE(locationOf(QStringLiteral("/Applications/Tools/Vantorell.app")).inApplications);
  EXPECT_FALSE(locationOf(QStringLiteral("/home/me/Vantorell.app")).inApplications);

  // Records each path the check asks about, so the test can prove that a refused folder ends the
  // check before the bundle itself is asked about.
  QStringList asked;
  const InstallLocation locked = locationOf(QStringLiteral("/opt/tools/Vantorell.app"), [&](const QString &path) {
    asked << path;
    return false;
  });
  EXPECT_FALSE(locked.isWritable);
  EXPECT_EQ(asked, QStringList{QStringLiteral("/opt/tools")}) << "the bundle is asked only when its folder is writable";
  EXPECT_EQ(locked.problem(), QStringLiteral("Vantorell can't replace itself in /opt/tools."));
  // The opposite case: /opt is writable but the bundle in it is not. Both have to be writable for
  // the bundle to be replaced.
  const InstallLocation bundleLocked = locationOf(
      QStringLiteral("/opt/Vantorell.app"), [](const QString &path) { return !path.endsWith(QLatin1String(".app")); });
  EXPECT_FALSE(bundleLocked.isWritable);
}

TEST(UpdateInstallLocation, FolderLinksAreResolvedForTheApplicationsTest) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("Applications"));
  ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Vantorell.app")));
  ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link"))));
  // Starts from the real environment, because the links and permissions here are real files in the
  // temporary folder.
  InstallLocation::Environment environment = InstallLocation::defaultEnvironment();
  environment.bundle = dir.filePath(QStringLiteral("link/Vantorell.app"));
  // The temporary folder may itself be reached through a link, so the expected folder is given in
  // canonical form to match the resolved path of the bundle.
  environment.applicationFolders = {QFileInfo(real).canonicalFilePath()};
  const InstallLocation location = InstallLocation::at(environment);
  // The bundle's parent is called "link" and matches no application folder by name. It counts only
  // once the link is resolved to the real Applications folder.
  EXPECT_TRUE(location.inApplications);
  EXPECT_TRUE(location.isWritable);
  EXPECT_FALSE(location.isOnDiskImage);
  EXPECT_EQ(location.problem(), std::nullopt);
}
