// The sheet host and router: which dialog each sheet value opens with which
// starting values, when a shown sheet is kept, replaced or closed, the keys,
// and a picture of the copy sheet.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/Prefs.h"
#include "views/backup/BackupSheet.h"
#include "views/browser/BrowserSheetView.h"
#include "views/design/SheetScaffold.h"
#include "views/sheets/ConflictDialog.h"
#include "views/sheets/CopyToComputerSheet.h"
#include "views/sheets/CopyToPhoneSheet.h"
#include "views/sheets/FailuresSheet.h"
#include "views/sheets/ImportSheet.h"

#include <QRadioButton>

namespace vantorell::testing {
namespace {

using SheetHostTest = SheetsTest;

// Each block builds one dialog straight from BrowserSheetView::make, without the host, and reads
// its values before anything else can change them. The cast checks which dialog class the sheet
// value leads to, and the ASSERT ends the test before a null result is used. The dialog is deleted
// at the end of its block.
TEST_F(SheetHostTest, EachSheetStartsWithItsValues) {
  openSheets();
  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  const std::vector<Entry> entries = {phoneEntry("/DCIM/a.jpg", false, 3)};
  {
    std::unique_ptr<SheetDialog> made(
        BrowserSheetView::make(BrowserSheet::copyToComputer(entries), model.get(), window.get()));
    auto *copy = qobject_cast<CopyToComputerSheet *>(made.get());
    ASSERT_NE(copy, nullptr);
    // Fields are matched by position, so swapping two neighbouring bool members would still
    // compile but change what this checks.
    EXPECT_EQ(copy->sheetModel().fields(), (CopyToComputerSheet::Fields{QUrl::fromLocalFile(computer.path()), true,
                                                                        SameNames::ask, false, true, false}));
    EXPECT_EQ(copy->sheetModel().entries(), entries);
  }
  {
    const QList<QUrl> urls = {QUrl::fromLocalFile(computer.path())};
    std::unique_ptr<SheetDialog> made(
        BrowserSheetView::make(BrowserSheet::copyToPhone(urls), model.get(), window.get()));
    auto *copy = qobject_cast<CopyToPhoneSheet *>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sheetModel().urls(), urls);
    EXPECT_EQ(copy->sheetModel().choice(), "");
    EXPECT_TRUE(copy->sheetModel().folders().empty());
    // Runs only after the starting values were checked, and while the dialog still exists; `made`
    // deletes it at the closing brace.
    settle();
  }
  {
    std::unique_ptr<SheetDialog> made(BrowserSheetView::make(BrowserSheet::conflict(), model.get(), window.get()));
    EXPECT_NE(qobject_cast<ConflictDialog *>(made.get()), nullptr);
  }
  {
    // Both preferences are set before the dialog is made, so the expected fields don't depend on
    // what an earlier block or test left.
    Prefs::setImportFolder(QUrl::fromLocalFile(computer.path()));
    Prefs::setImportByMonth(false);
    std::unique_ptr<SheetDialog> made(
        BrowserSheetView::make(BrowserSheet::importNew(entries), model.get(), window.get()));
    auto *import = qobject_cast<ImportSheet *>(made.get());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->sheetModel().fields(),
              (ImportSheet::Fields{QUrl::fromLocalFile(computer.path()), false, false, false, true}));
    EXPECT_EQ(import->sheetModel().pending(), entries);
  }
  {
    std::unique_ptr<SheetDialog> made(BrowserSheetView::make(BrowserSheet::failures(7), model.get(), window.get()));
    auto *failures = qobject_cast<FailuresSheet *>(made.get());
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->jobId(), 7u);
  }
  {
    std::unique_ptr<SheetDialog> made(BrowserSheetView::make(BrowserSheet::backup(), model.get(), window.get()));
    EXPECT_NE(qobject_cast<BackupSheet *>(made.get()), nullptr);
  }
}

// One running sequence: each step starts from the sheet the step before left showing.
TEST_F(SheetHostTest, TheSameIdentityKeepsTheSheetAndANewOneReplacesIt) {
  openSheets();
  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/a.jpg", false, 3)}));
  auto *copy = shown<CopyToComputerSheet>();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isVisible());
  EXPECT_EQ(copy->windowModality(), Qt::WindowModal);
  EXPECT_EQ(copy->parentWidget(), window.get());
  // This choice leaves newFolder false. That it is still false after the next setSheet shows that
  // new items don't reset what the user chose.
  clickChoice(copy->intoThisFolder());

  // Set again as "copy": the same dialog, its fields kept, the new items.
  model->sheets().setSheet(
      BrowserSheet::copyToComputer({phoneEntry("/DCIM/a.jpg", false, 3), phoneEntry("/DCIM/b.jpg", false, 4)}));
  EXPECT_EQ(shown<CopyToComputerSheet>(), copy);
  EXPECT_FALSE(copy->sheetModel().fields().newFolder);
  // The sizes 3 and 4 add up to 7 bytes over two files, so the kept dialog has taken the new
  // entries; the first value had one file of 3 bytes.
  EXPECT_EQ(copy->subtitle().value_or(QString()), "2 files · 7 bytes from Test Phone");

  // Another identity: the copy sheet closes, the model keeps the new value.
  const QPointer<CopyToComputerSheet> old(copy);
  model->sheets().setSheet(BrowserSheet::failures(1));
  auto *failures = shown<FailuresSheet>();
  ASSERT_NE(failures, nullptr);
  EXPECT_TRUE(failures->isVisible());
  // A QPointer turns null once its object is deleted, so this holds whether the closed dialog is
  // already gone or only hidden.
  EXPECT_TRUE(!old || !old->isVisible());
  EXPECT_EQ(model->sheets().sheet(), BrowserSheet::failures(1));
  // The job number is part of the identity: going from 1 to 2 replaces the dialog though its type
  // stays the same, whereas new entries alone kept the copy sheet.
  model->sheets().setSheet(BrowserSheet::failures(2));
  EXPECT_NE(shown<FailuresSheet>(), failures);
  EXPECT_EQ(shown<FailuresSheet>()->sheet(), BrowserSheet::failures(2));

  // Escape runs Cancel, which clears the sheet.
  model->sheets().setSheet(BrowserSheet::importNew({phoneEntry("/DCIM/a.jpg", false, 3)}));
  ASSERT_NE(shown<ImportSheet>(), nullptr);
  QTest::keyClick(shown<ImportSheet>(), Qt::Key_Escape);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);

  // No value closes what shows.
  model->sheets().setSheet(BrowserSheet::backup());
  // Makes sure a dialog did open, else the nullptr below would prove nothing.
  ASSERT_NE(host->shown(), nullptr);
  model->sheets().setSheet(std::nullopt);
  EXPECT_EQ(host->shown(), nullptr);
}

TEST_F(SheetHostTest, OnlyTheDefaultActionIsDefault) {
  openSheets();
  model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/a.jpg", false, 3)}));
  auto *copy = shown<CopyToComputerSheet>();
  ASSERT_NE(copy, nullptr);
  // Qt turns autoDefault on for push buttons in a QDialog, and such a button takes over Return
  // while it has the focus. Every button must therefore have it off, and only the copy button may
  // be the default.
  for (QPushButton *button : copy->findChildren<QPushButton *>()) {
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    EXPECT_EQ(button->isDefault(), button == copy->copyButton()) << button->text().toStdString();
  }
  // The focus on "Choose…" does not make Return choose.
  copy->chooseButton()->setFocus();
  // No panel means the folder chooser stayed shut; the cleared sheet shows that Return did act and
  // wasn't merely ignored.
  QTest::keyClick(copy, Qt::Key_Return);
  EXPECT_TRUE(dialogs.panels.empty());
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
}

TEST_F(SheetHostTest, PictureOfTheCopySheet) {
  openSheets();
  // Set before the sheet opens, as the copy folder is, so both are in place when the dialog is
  // made.
  freeSpace.otherwise = 120'000'000'000;
  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  model->sheets().setSheet(
      BrowserSheet::copyToComputer({phoneEntry("/DCIM/a.jpg", false, 3'400'000), phoneEntry("/DCIM", true, 0)}));
  auto *copy = shown<CopyToComputerSheet>();
  ASSERT_NE(copy, nullptr);
  copy->adjustSize();
  // The image is measured in device pixels, so the width of 560 holds at a scale of 1; at a scale
  // of 2 the same dialog would give 1120.
  const QImage picture = copy->grab().toImage();
  EXPECT_EQ(picture.width(), 560);
  EXPECT_GT(picture.height(), 300);
  // The header's amber wash, the sheet's background below it.
  const QColor header = picture.pixelColor(picture.width() - 10, 10);
  const QColor footer = picture.pixelColor(picture.width() / 2, picture.height() - 4);
  EXPECT_NE(header, footer);
  // Amber has more red than blue, while a neutral grey would have them equal, so this tells the
  // tint from a mere difference in brightness.
  EXPECT_GT(header.red(), header.blue());
  // An unset variable reads as empty, so an ordinary run writes no file; otherwise its value is
  // the folder the picture is saved in.
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    picture.save(QString::fromLocal8Bit(where) + "/copy-to-computer.png");
}

} // namespace
} // namespace vantorell::testing
