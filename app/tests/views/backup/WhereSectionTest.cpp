// The destination section: the folder, the panel that chooses another, and
// the captions under it.
#include "views/backup/BackupViewsSupport.h"

#include "views/backup/WhereSection.h"
#include "views/design/PathText.h"

#include <QPushButton>

namespace vantorell::testing {

TEST(WhereSectionPanel, StartsAtTheNearestExistingAncestorOfTheParent) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("a/b"));
  EXPECT_EQ(WhereSection::panelStart(root.filePath("a/b/c")), root.filePath("a/b"));
  EXPECT_EQ(WhereSection::panelStart(root.filePath("a/x/y/z")), root.filePath("a"));
  EXPECT_EQ(WhereSection::panelStart(QStringLiteral("/no-such-volume/x/y")), QStringLiteral("/"));
}

TEST_F(BackupSectionTest, WhereSectionChoosesAFolderAndCaptionsIt) {
  BackupSheetModel &model = loadSheet();
  WhereSection where(&model);
  EXPECT_EQ(where.pathText()->path(), model.folder());
  EXPECT_FALSE(where.pathDimmed());
  EXPECT_FALSE(where.showsICloud());
  EXPECT_EQ(where.caption(), QString()) << "a fresh folder has no caption";

  // Cancelled: nothing changes, the count goes on.
  const QString before = model.folder();
  const auto job = model.scanJob();
  QTest::mouseClick(where.chooseButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  const OpenPanelOptions &panel = dialogs.panels.front();
  EXPECT_FALSE(panel.chooseFiles);
  EXPECT_TRUE(panel.chooseDirectories);
  EXPECT_TRUE(panel.canCreateDirectories);
  EXPECT_EQ(panel.prompt, "Choose");
  // Titled by what it chooses, not by the application's name alone.
  EXPECT_EQ(panel.title, "Choose a Folder for the Backup");
  EXPECT_EQ(panel.directory, QUrl::fromLocalFile(root.path())) << "the parent does not exist yet";
  EXPECT_EQ(model.folder(), before);
  EXPECT_EQ(model.scanJob(), job);

  // A folder with files in it, inside the iCloud container.
  const QString chosen = root.filePath("Library/Mobile Documents/com~apple~CloudDocs/Backups");
  QDir().mkpath(chosen);
  QFile(chosen + "/kept.txt").open(QIODevice::WriteOnly);
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(chosen)});
  QTest::mouseClick(where.chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(model.folder(), chosen);
  EXPECT_NE(model.scanJob(), job) << "counted again";
  EXPECT_EQ(where.pathText()->path(), chosen);
  EXPECT_EQ(where.caption(), "Files already in this folder are kept.");
  EXPECT_TRUE(where.showsICloud());

  // The same words in another case are not the container.
  const QString lower = root.filePath("library/mobile documents/x");
  QDir().mkpath(lower);
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(lower)});
  QTest::mouseClick(where.chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(where.showsICloud());

  // A folder on a drive that is not mounted is drawn dimmed.
  model.setFolder(QStringLiteral("/media/alice/Backup Disk/Phone"));
  model.inspect();
  EXPECT_TRUE(where.pathDimmed());
  model.setFolder(lower);
  model.inspect();
  EXPECT_FALSE(where.pathDimmed());

  // Choosing the same folder again still counts again.
  const auto again = model.scanJob();
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(lower)});
  QTest::mouseClick(where.chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_NE(model.scanJob(), again);
}

} // namespace vantorell::testing
