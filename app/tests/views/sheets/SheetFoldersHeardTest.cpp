// Where things go is heard: each sheet's "Choose…" button is read with the
// folder chosen now, again after its panel closes with the keyboard back on
// it, and the Settings pane's buttons likewise.
#include "views/sheets/SheetsSupport.h"

#include "model/Prefs.h"
#include "model/browser/WindowSheets.h"
#include "support/ScopedDefaults.h"
#include "support/Wait.h"
#include "views/design/PathText.h"
#include "views/design/SpokenFolder.h"
#include "views/settings/CopyingSettings.h"
#include "views/sheets/CopyToComputerSheet.h"
#include "views/sheets/ImportSheet.h"

#include <QDir>
#include <QPushButton>

namespace vantorell::testing {
namespace {

// Checks the accessible descriptions that tell a listener which folder is in use, on the sheets'
// choose buttons, the import button and the settings pane. A test saves a folder in the
// preferences, opens the sheet or pane and compares the spoken text. It then queues a panel
// answer, presses the button and waits for the text to change, since the answer arrives after the
// press. Preferences must be set before the sheet opens, as that is where its first folder comes
// from.
class SheetFoldersHeardTest : public SheetsTest {};

TEST_F(SheetFoldersHeardTest, EachChooseButtonIsReadWithItsFolderBeforeAndAfterAChoice) {
  openSheets();
  const QString first = computer.path() + "/first";
  const QString second = computer.path() + "/second";
  QDir().mkpath(first);
  QDir().mkpath(second);
  // Each sheet reads its own preference, so both are set for the one loop to expect the same first
  // folder.
  Prefs::setCopyFolder(QUrl::fromLocalFile(first));
  Prefs::setImportFolder(QUrl::fromLocalFile(first));

  struct Road {
    const char *sheet;
    std::function<QPushButton *()> open;
  };
  // An opener returns null when the wrong sheet or none is shown, so the loop fails on an
  // assertion and not on a null pointer.
  const std::vector<Road> roads = {
      {"copy to computer",
       [&]() -> QPushButton * {
         model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/Download/c.txt", false, 30)}));
         auto *sheet = shown<CopyToComputerSheet>();
         return sheet ? sheet->chooseButton() : nullptr;
       }},
      {"import",
       [&]() -> QPushButton * {
         model->sheets().setSheet(BrowserSheet::importNew({phoneEntry("/DCIM/Camera/IMG_1.jpg", false, 10)}));
         auto *sheet = shown<ImportSheet>();
         return sheet ? sheet->chooseButton() : nullptr;
       }},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.sheet);
    model->sheets().setSheet(std::nullopt);
    QPushButton *choose = road.open();
    ASSERT_NE(choose, nullptr);
    // With no accessible name set, a screen reader falls back to the button's own text, and the
    // folder belongs in the description alone.
    EXPECT_EQ(choose->accessibleName(), QString());
    EXPECT_EQ(choose->accessibleDescription(), "Now " + first);

    dialogs.panelAnswers.push_back({QUrl::fromLocalFile(second)});
    choose->setFocus();
    QTest::keyClick(choose, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return choose->accessibleDescription() == "Now " + second; }));
    // The keyboard is back on the button, which now says the new folder.
    EXPECT_EQ(choose->window()->focusWidget(), choose);
  }
}

TEST(SpokenFolderTest, TheHomeFolderIsWrittenShortAndNoFolderIsSaid) {
  // An empty path gets a sentence of its own instead of "Now" followed by nothing.
  EXPECT_EQ(spokenFolder(QString()), "No folder chosen");
  EXPECT_EQ(spokenFolder(QDir::homePath() + "/Downloads/Pixel 8"), "Now ~/Downloads/Pixel 8");
}

TEST(CopyingSettingsHeardTest, BothFolderButtonsSayTheFolderNowChosen) {
  // Declared before the pane, so the pane is built after them and destroyed before them.
  ScopedDefaults defaults;
  FakeDialogs dialogs;
  QTemporaryDir chosen;
  CopyingSettings pane;
  EXPECT_EQ(pane.chooseCopyButton()->accessibleName(), "Choose the folder to copy into");
  // The starting folder depends on the machine, so the expected text is worked out from the pane's
  // own folder. The check for "Now " further down rules out both sides agreeing on "No folder
  // chosen".
  EXPECT_EQ(pane.chooseCopyButton()->accessibleDescription(), spokenFolder(pane.copyFolder().toLocalFile()));
  EXPECT_EQ(pane.chooseImportButton()->accessibleDescription(), spokenFolder(pane.importPath()->path()));
  EXPECT_TRUE(pane.chooseCopyButton()->accessibleDescription().startsWith("Now "));

  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(chosen.path())});
  pane.chooseImportButton()->click();
  // The path field changes once the panel's answer has arrived; only then is the button's text
  // compared.
  ASSERT_TRUE(waitUntil([&] { return pane.importPath()->path() == chosen.path(); }));
  EXPECT_EQ(pane.chooseImportButton()->accessibleDescription(), "Now " + chosen.path());
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// The import sheet's keyboard starts on its Import button: it says where
// the import goes.
TEST_F(SheetFoldersHeardTest, TheImportButtonSaysWhereTheImportGoes) {
  openSheets();
  const QString into = computer.path() + "/imports";
  QDir().mkpath(into);
  Prefs::setImportFolder(QUrl::fromLocalFile(into));
  model->sheets().setSheet(BrowserSheet::importNew({phoneEntry("/DCIM/Camera/IMG_1.jpg", false, 10)}));
  auto *sheet = shown<ImportSheet>();
  ASSERT_NE(sheet, nullptr);
  // This button says "Into" where the choose button says "Now". Deleting afterwards starts off, so
  // nothing follows the path.
  EXPECT_EQ(sheet->importButton()->accessibleDescription(), "Into " + into);
}

} // namespace
} // namespace vantorell::testing
