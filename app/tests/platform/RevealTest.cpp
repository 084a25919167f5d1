// Showing files of this computer in the desktop's file manager.
#include "platform/Reveal.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

// The callback takes the place of the desktop's opener, so no file manager has to run.
// openFolder() must pass its answer on unchanged and ask for the folder's URL exactly once,
// whether or not it opens.
TEST(RevealTest, AFolderNoFileManagerOpensIsReportedToTheCaller) {
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Imports")));
  const QUrl imports = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Imports")));
  for (const bool opens : {true, false}) {
    QList<QUrl> asked;
    const std::unique_ptr<Reveal> reveal = Reveal::desktop([&](const QUrl &url) {
      asked << url;
      return opens;
    });
    EXPECT_EQ(reveal->openFolder(imports), opens);
    EXPECT_EQ(asked, QList<QUrl>{imports});
  }
}
