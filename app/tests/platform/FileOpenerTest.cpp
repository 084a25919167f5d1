// Whether an application of the desktop opens a kind of file: the entries'
// MIME types, their broader types, and the associations of mimeapps.list.
#include "platform/FileOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

void write(const QString &path, const QByteArray &text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(FileOpenerTest, OpensTheKindsTheDesktopAssociates) {
  QTemporaryDir home;
  const QString user = home.filePath("user/applications");
  const QString system = home.filePath("system/applications");
  write(system + "/viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/png;image/jpeg;\n");
  write(system + "/editors/text.desktop",
        "[Desktop Entry]\nType=Application\nName=Text\nExec=text %f\nMimeType=text/plain;\n");
  // Hidden by the user's own entry of the same id.
  write(system + "/player.desktop",
        "[Desktop Entry]\nType=Application\nName=Player\nExec=player %f\nMimeType=audio/mpeg;\n");
  write(user + "/player.desktop", "[Desktop Entry]\nType=Application\nName=Player\nHidden=true\n");
  // Lists a type, but opens nothing: no command, or not an application.
  write(system + "/broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nMimeType=font/ttf;\n");
  write(system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nExec=x\nMimeType=font/otf;\n");
  const QStringList dirs{user, system};

  const QString list = home.filePath("config/mimeapps.list");
  write(list, "[Added Associations]\nvideo/mp4=viewer.desktop;\nvideo/webm=gone.desktop;\n"
              "[Default Applications]\napplication/pdf=editors-text.desktop\n");

  struct Case {
    const char *type;
    bool opens;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"image/png", true},
           {"text/x-c++src", true}, // a kind of text/plain
           {"audio/mpeg", false},   // its one entry is hidden
           {"font/ttf", false},
           {"font/otf", false},
           {"video/mp4", true},   // added in mimeapps.list
           {"video/webm", false}, // added for an entry that does not exist
           {"application/pdf", true},
           {"video/x-matroska", false},
       })
    EXPECT_EQ(FileOpener::opens(c.type, dirs, {list}), c.opens) << c.type;
  EXPECT_FALSE(FileOpener::opens("video/mp4", dirs, {})) << "without the list";

  // An application for any data opens every kind of file, but no folder.
  write(system + "/hex.desktop",
        "[Desktop Entry]\nType=Application\nName=Hex\nExec=hex %f\nMimeType=application/octet-stream;\n");
  EXPECT_TRUE(FileOpener::opens("video/x-matroska", dirs, {}));
  EXPECT_FALSE(FileOpener::opens("inode/directory", dirs, {}));
}

// Before a phone's file is copied to be opened, its name alone tells
// whether anything here opens its kind: a kind nothing opens is known at
// once; a name that tells no kind leaves it to the copy.
TEST(FileOpenerTest, ANamesKindTellsBeforeTheCopyWhetherAnythingOpensIt) {
  QTemporaryDir home;
  const QString system = home.filePath("system/applications");
  write(system + "/viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/jpeg;text/plain;\n");
  const QStringList dirs{system};
  struct Case {
    const char *name;
    bool may;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"IMG_0001.JPG", true},
           {"notes.txt", true},
           {"main.cpp", true},         // a kind of text
           {"Lisbon 2024.mkv", false}, // a video nothing here plays
           {"Backup.iso", false},
           {"README", true},                 // no extension: the content decides
           {"data.unknown-kind-here", true}, // an extension that tells no kind
       })
    EXPECT_EQ(FileOpener::mayOpenNamed(c.name, dirs, {}), c.may) << c.name;
}

} // namespace
} // namespace vantorell
