/*
 * Checks how an executable's path is matched to an application folder and how the identifier is
 * read from that folder's Info.plist. The tests put property lists, whole or damaged, at the place
 * the layout expects, and compare the folder and identifier that come back. Other layouts must
 * give no bundle, while a missing or unusable list costs only the identifier.
 */
#include "platform/AppBundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Makes the parent folders first, since QFile::open does not create them. The file is replaced
// whole, so a shorter list never keeps the tail of a longer one.
void write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
}

// The nested dictionary holds the same key and comes first, so a reader that ignored depth would
// answer not.this.one.
const QByteArray kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>Vantorell</string>
  <key>Nested</key>
  <dict>
    <key>CFBundleIdentifier</key>
    <string>not.this.one</string>
  </dict>
  <key>CFBundleIdentifier</key>
  <string>com.kelvra.vantorell</string>
</dict>
</plist>
)";

} // namespace

TEST(AppBundle, AnExecutableInsideAnAppFolderRunsFromThatBundle) {
  QTemporaryDir dir;
  const QString app = dir.filePath("Apps/Vantorell.app");
  write(app + "/Contents/Info.plist", kInfoPlist);
  EXPECT_EQ(AppBundle::forExecutable(app + "/Contents/MacOS/Vantorell"), (AppBundle{app, "com.kelvra.vantorell"}));
}

TEST(AppBundle, OtherLayoutsAreNoBundle) {
  // From the second path on, the gaps are: no MacOS, no Contents, no .app suffix, no name before
  // .app, and nothing above Contents.
  for (const char *path : {"/home/someone/build/app/vantorell", "/opt/Vantorell.app/Contents/Vantorell",
                           "/opt/Vantorell.app/MacOS/Vantorell", "/opt/Vantorell/Contents/MacOS/Vantorell",
                           "/opt/.app/Contents/MacOS/Vantorell", "Contents/MacOS/Vantorell", "/"})
    EXPECT_EQ(AppBundle::forExecutable(path), std::nullopt) << path;
}

TEST(AppBundle, TheTestExecutableRunsFromNoBundle) { EXPECT_EQ(AppBundle::current(), std::nullopt); }

TEST(AppBundle, APropertyListWithoutAReadableIdentifierGivesNone) {
  QTemporaryDir dir;
  const QString app = dir.filePath("Vantorell.app");
  EXPECT_EQ(AppBundle::forExecutable(app + "/Contents/MacOS/Vantorell"), (AppBundle{app, QString()}))
      << "no Info.plist";
  for (const QByteArray &plist :
       {QByteArray("<plist><dict><key>CFBundleIdentifier</key><integer>4</integer></dict></plist>"),
        QByteArray("<plist><dict><key>CFBundleIdentifier</key>"), QByteArray("not xml at all"),
        QByteArray("<plist><dict><key>CFBundleName</key><string>Vantorell</string></dict></plist>")}) {
    write(app + "/Contents/Info.plist", plist);
    // QString compares null and empty as equal, so either passes here.
    EXPECT_EQ(AppBundle::identifierInPropertyList(app + "/Contents/Info.plist"), QString()) << plist.constData();
  }
}

TEST(AppBundle, TheDesktopFileIdIsTheApplications) { EXPECT_STREQ(kDesktopFileId, "com.kelvra.vantorell.desktop"); }
