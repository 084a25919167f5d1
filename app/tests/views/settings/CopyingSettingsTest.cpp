// The Copying pane: its seeds, the folder panel and what it stores.
#include "views/settings/CopyingSettings.h"

#include "model/Prefs.h"
#include "support/FakeDialogs.h"
#include "support/ScopedDefaults.h"
#include "support/Wait.h"
#include "views/design/PathText.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantorell::testing {

namespace {

// Checks that the pane shows the right folders and same-name choice, and that a change reaches the
// settings store. A test first seeds the store or queues answers for the folder panel, then builds
// the pane, works its controls and reads both the labels and the store. Where a second pane is
// built in the same test, it shows that the value came back from the store. A chosen folder may be
// stored only after the click returns, so those tests wait for it.
class CopyingSettingsTest : public ::testing::Test {
protected:
  ScopedDefaults defaults;
  FakeDialogs dialogs;
};

TEST_F(CopyingSettingsTest, FreshDefaultsShowTheDefaultFoldersAndWriteNothing) {
  CopyingSettings pane;
  EXPECT_EQ(pane.copyPath()->path(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  EXPECT_EQ(pane.importPath()->path(),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Phone imports");
  EXPECT_FALSE(pane.copyPath()->showsPlaceholder());
  EXPECT_EQ(pane.sameNamesPicker()->currentText(), "Ask what to do");
  QStringList options;
  // The order matters as well as the wording, since SameNamesStoresTheRawValue picks options by
  // index.
  for (int i = 0; i < pane.sameNamesPicker()->count(); ++i)
    options << pane.sameNamesPicker()->itemText(i);
  EXPECT_EQ(options, QStringList({"Ask what to do", "Keep both", "Replace", "Skip"}));
  // Showing a default must not save it. Only contains() can tell a default on show from a stored
  // value.
  for (const QString &key : {Prefs::kCopyFolder, Prefs::kImportFolder, Prefs::kSameNames})
    EXPECT_FALSE(defaults.store().contains(key)) << key.toStdString();
}

TEST_F(CopyingSettingsTest, ChoosingAFolderShowsAndStoresItAsAURL) {
  QTemporaryDir copies;
  QTemporaryDir imports;
  // Answers are used in the order of the clicks: the copy folder first, then the import folder.
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(copies.path())});
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(imports.path())});
  CopyingSettings pane;
  // Read before the first click changes it, to compare later with the folder the panel opened on.
  const QUrl shownFirst = pane.copyFolder();

  pane.chooseCopyButton()->click();
  ASSERT_TRUE(waitUntil([&] { return defaults.store().contains(Prefs::kCopyFolder); }));
  EXPECT_EQ(defaults.store().urlValue(Prefs::kCopyFolder), QUrl::fromLocalFile(copies.path()));
  EXPECT_EQ(pane.copyPath()->path(), copies.path());

  pane.chooseImportButton()->click();
  ASSERT_TRUE(waitUntil([&] { return defaults.store().contains(Prefs::kImportFolder); }));
  EXPECT_EQ(defaults.store().urlValue(Prefs::kImportFolder), QUrl::fromLocalFile(imports.path()));
  EXPECT_EQ(pane.importPath()->path(), imports.path());

  // The panel is the desktop's own folder chooser, opened on the folder shown.
  ASSERT_EQ(dialogs.panels.size(), 2u);
  EXPECT_FALSE(dialogs.panels[0].chooseFiles);
  EXPECT_TRUE(dialogs.panels[0].chooseDirectories);
  EXPECT_TRUE(dialogs.panels[0].canCreateDirectories);
  EXPECT_TRUE(dialogs.panels[0].prompt.isEmpty());
  EXPECT_EQ(dialogs.panels[0].directory, shownFirst);

  // A pane made again shows what was stored.
  CopyingSettings again;
  EXPECT_EQ(again.copyPath()->path(), copies.path());
  EXPECT_EQ(again.importPath()->path(), imports.path());
}

TEST_F(CopyingSettingsTest, CancelChangesNothing) {
  CopyingSettings pane;
  const QString shown = pane.copyPath()->path();
  // No panel answer was queued, which stands for Cancel.
  pane.chooseCopyButton()->click();
  ASSERT_TRUE(waitUntil([&] { return dialogs.panels.size() == 1; }));
  // Gives work still pending after the panel closed a chance to run, so a late write would be
  // caught below.
  QCoreApplication::processEvents();
  EXPECT_EQ(pane.copyPath()->path(), shown);
  EXPECT_FALSE(defaults.store().contains(Prefs::kCopyFolder));
}

// The store gets a fixed word, not the text on show: index 1 reads "Keep both" but is stored as
// "keepBoth". The labels can then be reworded without losing anyone's choice.
TEST_F(CopyingSettingsTest, SameNamesStoresTheRawValue) {
  CopyingSettings pane;
  pane.sameNamesPicker()->setCurrentIndex(1);
  EXPECT_EQ(defaults.store().stringValue(Prefs::kSameNames), "keepBoth");
  pane.sameNamesPicker()->setCurrentIndex(3);
  EXPECT_EQ(defaults.store().stringValue(Prefs::kSameNames), "skip");
  CopyingSettings again;
  EXPECT_EQ(again.sameNamesPicker()->currentText(), "Skip");
}

TEST_F(CopyingSettingsTest, OnlyAStoredEmptyPathShowsThePlaceholder) {
  // A URL with a scheme but no path. This differs from a missing key, for which the pane shows the
  // default folder.
  defaults.store().set(Prefs::kCopyFolder, QUrl(QStringLiteral("file:")));
  // If the store gave back nothing here, the pane would fall back to its default and the
  // placeholder would not be tested.
  ASSERT_TRUE(defaults.store().urlValue(Prefs::kCopyFolder));
  CopyingSettings pane;
  EXPECT_TRUE(pane.copyPath()->showsPlaceholder());
  EXPECT_EQ(pane.copyPath()->text(), "No folder chosen");
  EXPECT_FALSE(pane.importPath()->showsPlaceholder());
}

TEST_F(CopyingSettingsTest, TheCaptionSaysSameNamesCoversCopiesBothWays) {
  // Replace also replaces files on the phone: whoever picks it here is told.
  CopyingSettings pane;
  // Looked up by object name, so changing that name in the pane makes this null.
  const auto *note = pane.findChild<QLabel *>(QStringLiteral("copyingNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "Same names applies to copies both ways: to this computer and to the phone. Deleting "
                          "from the phone after an import is chosen each time, in the import window.");
}

} // namespace

} // namespace vantorell::testing
