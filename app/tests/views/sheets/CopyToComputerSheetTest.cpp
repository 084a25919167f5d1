// The copy-to-computer sheet: its texts, its room check, the phone's remembered
// choice, the new folder named after the phone, and the road of its Copy
// button to the transfer center or the same-name scan.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/Prefs.h"
#include "model/text/CopyProgressText.h"
#include "model/transfer/CopySheetModel.h"
#include "views/design/AccessibleElement.h"
#include "views/design/PathText.h"
#include "views/design/SheetStatus.h"
#include "views/sheets/ConflictDialog.h"
#include "views/sheets/CopyToComputerSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>

namespace vantorell::testing {
namespace {

class CopyToComputerSheetTest : public SheetsTest {
protected:
  static inline const QByteArray kCopyFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                                R"({"path":"DCIM/Camera/a.jpg","size":10},)"
                                                R"({"path":"DCIM/Camera/2024/b.jpg","size":20},)"
                                                R"({"path":"Download/c.txt","size":30}]})";

  // Opens the copy sheet for `entries`, the copy folder set to the
  // temporary folder.
  CopyToComputerSheet *openCopy(const std::vector<Entry> &entries) {
    Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
    model->sheets().setSheet(BrowserSheet::copyToComputer(entries));
    return shown<CopyToComputerSheet>();
  }

  QString phoneKey() const {
    const auto phone = center->phone();
    return phone->details.serial.isEmpty() ? phone->id : phone->details.serial;
  }
};

TEST_F(CopyToComputerSheetTest, SubtitleCountsWhatWasSelected) {
  openSheets(kCopyFixture);
  struct Case {
    std::vector<Entry> entries;
    QString subtitle;
  };
  const std::vector<Case> cases = {
      {{phoneEntry("/DCIM/Camera/a.jpg", false, 10), phoneEntry("/Download/c.txt", false, 30)},
       "2 files · 40 bytes from Test Phone"},
      {{phoneEntry("/DCIM", true, 0), phoneEntry("/Music", true, 0)}, "2 folders from Test Phone"},
      {{phoneEntry("/DCIM", true, 4096), phoneEntry("/Download/c.txt", false, 1500)}, "2 items · 6 KB from Test Phone"},
      {{phoneEntry("/Download/c.txt", false, 1)}, "1 file · 1 byte from Test Phone"},
      {{phoneEntry("/DCIM", true, 0)}, "1 folder from Test Phone"},
  };
  for (const Case &c : cases) {
    model->sheets().setSheet(std::nullopt);
    CopyToComputerSheet *sheet = openCopy(c.entries);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Copy to Computer");
    EXPECT_EQ(sheet->subtitle().value_or(QString()), c.subtitle);
  }
}

// The filled Copy button shows the keyboard's focus: a ring in its text's
// colour inside the fill, where the style's own ring would be lost.
TEST_F(CopyToComputerSheetTest, TheFilledCopyButtonShowsTheFocus) {
  openSheets(kCopyFixture);
  CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  QPushButton *copy = sheet->copyButton();
  ASSERT_TRUE(copy->isDefault());
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  sheet->cancelButton()->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  const QImage plain = copy->grab().toImage();
  copy->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(copy->hasFocus());
  const QImage focused = copy->grab().toImage();
  const QColor text = copy->palette().color(QPalette::ButtonText);
  // Along the left side, 3 pixels in: the ring, in the text's colour.
  const QPoint at(3, plain.height() / 2);
  EXPECT_NE(plain.pixelColor(at), focused.pixelColor(at));
  EXPECT_LT(std::abs(focused.pixelColor(at).lightness() - text.lightness()), 60)
      << focused.pixelColor(at).name().toStdString();
}

// With a big desktop font (13 points, and as a 1.5 scale makes it) on a
// screen of 800 by 600, the sheet stays within the screen's available area:
// its content scrolls, and its footer (the free space, Cancel and Copy)
// stays in sight.
TEST_F(CopyToComputerSheetTest, WithABigFontTheContentScrollsAndTheFooterStaysInSight) {
  const QFont before = QApplication::font();
  auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  for (const qreal points : {13.0, 19.5, 26.0}) {
    SCOPED_TRACE(points);
    QFont big = before;
    big.setPointSizeF(points);
    QApplication::setFont(big);
    openSheets(kCopyFixture);
    CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt", false, 30)});
    ASSERT_NE(sheet, nullptr);
    const QRect area = sheet->screen()->availableGeometry();
    ASSERT_TRUE(waitUntil([&] { return area.contains(sheet->frameGeometry()); }))
        << sheet->frameGeometry().height() << " in " << area.height();
    for (QPushButton *button : {sheet->cancelButton(), sheet->copyButton()}) {
      ASSERT_TRUE(button->isVisible());
      const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(area.contains(shown)) << button->text().toStdString();
      EXPECT_TRUE(QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size()).contains(shown))
          << button->text().toStdString();
    }
    model->sheets().setSheet(std::nullopt);
    host.reset();
    window.reset();
    settle();
  }
}

TEST_F(CopyToComputerSheetTest, TooLittleRoomInTheFolderBlocksCopy) {
  openSheets(kCopyFixture);
  freeSpace.byFolder.insert(computer.path(), 25);
  CopyToComputerSheet *sheet =
      openCopy({phoneEntry("/DCIM/Camera/a.jpg", false, 10), phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  const QString place = CopyProgressText::computerLabel(QUrl::fromLocalFile(computer.path()));
  EXPECT_FALSE(sheet->copyButton()->isEnabled());
  EXPECT_EQ(shownHelp(sheet->copyButton()), "There isn't enough room in that folder");
  EXPECT_TRUE(sheet->status()->showsError());
  EXPECT_EQ(sheet->status()->shownText(), "Not enough room: 40 bytes needed, 25 bytes free in " + place);
  // The folder is measured, not the new folder inside it.
  EXPECT_TRUE(freeSpace.asked.contains(computer.path()));
  EXPECT_FALSE(freeSpace.asked.contains(computer.path() + "/Test Phone"));
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(transfers.computerCopies.empty());

  // Room enough: the note, and the help names the target.
  freeSpace.byFolder.insert(computer.path(), 4000);
  clickChoice(sheet->intoThisFolder());
  EXPECT_TRUE(sheet->copyButton()->isEnabled());
  EXPECT_FALSE(sheet->status()->showsError());
  EXPECT_EQ(sheet->status()->shownText(), "4 KB free in " + place);
  EXPECT_EQ(shownHelp(sheet->copyButton()), "Copy 2 files to " + place);

  // Unknown free space: no note, no block.
  freeSpace.byFolder.clear();
  freeSpace.otherwise.reset();
  clickChoice(sheet->intoNewFolder());
  EXPECT_TRUE(sheet->copyButton()->isEnabled());
  EXPECT_EQ(sheet->status()->shownText(), "");
}

// The disabled Copy is out of the keys' reach: why is said as the sheet
// becomes active, once, and again only when it comes back after a folder
// with room.
TEST_F(CopyToComputerSheetTest, TooLittleRoomIsSaidOnceTheSheetIsActive) {
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *widget) { said << widget->accessibleName(); });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  openSheets(kCopyFixture);
  freeSpace.byFolder.insert(computer.path(), 25);
  CopyToComputerSheet *sheet =
      openCopy({phoneEntry("/DCIM/Camera/a.jpg", false, 10), phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  settle();
  const auto tight = [&said] {
    return std::count_if(said.begin(), said.end(), [](const QString &words) {
      return words.startsWith("Not enough room: 40 bytes needed, 25 bytes free in ");
    });
  };
  EXPECT_EQ(tight(), 1) << said.join(" | ").toStdString();

  freeSpace.byFolder.insert(computer.path(), 4000);
  clickChoice(sheet->intoThisFolder());
  settle();
  EXPECT_EQ(tight(), 1) << said.join(" | ").toStdString();
  freeSpace.byFolder.insert(computer.path(), 25);
  clickChoice(sheet->intoNewFolder());
  settle();
  EXPECT_EQ(tight(), 2) << said.join(" | ").toStdString();
}

TEST_F(CopyToComputerSheetTest, NewFolderNamedAfterThePhoneStaysInsideTheFolder) {
  struct Case {
    QString phone;
    QString folder;
  };
  const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
  const std::vector<Case> cases = {
      {"Pixel 8", "/m/Pixel 8"},
      {"a/b", "/m/a/b"},
      {"..", "/m/_"},
      {".", "/m/_"},
      {"a/../../x", "/m/a/_/_/x"},
      {"../..", "/m/_/_"},
      {nul, "/m/a_b"},
      {"..a/.b.", "/m/..a/.b."},
      // Its name shows in a file manager as it is: what reorders or ends a
      // line becomes "_", what is invisible goes, and a part never reads
      // blank.
      {"Pixel \u202Eenohp", "/m/Pixel _enohp"},
      {"a\nb\u2066c", "/m/a_b_c"},
      {"Pi\u200Bxel", "/m/Pixel"},
      {"\u200B/ ", "/m/_/_"},
      {"a//b", "/m/a//b"},
      {"שלום", "/m/שלום"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CopySheetModel::newFolderPath("/m", c.phone), c.folder) << c.phone.toStdString();
  // No folder chosen: no folder is made at the root.
  EXPECT_EQ(CopySheetModel::newFolderPath("", "Pixel 8"), "");
  EXPECT_EQ(CopySheetModel::newFolderPath("/", "Pixel 8"), "/Pixel 8");

  // A phone whose name climbs: the copy goes below the chosen folder.
  openSheets(R"({"bare":true,"model":"a/../../x","manufacturer":"Maker","files":[{"path":"Download/c.txt"}]})");
  const QString inside = computer.path() + "/inside";
  QDir().mkpath(inside);
  Prefs::setCopyChoice(phoneKey(), {QUrl::fromLocalFile(inside), true, "replace"});
  CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt")});
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].into.toLocalFile(), inside + "/a/_/_/x");
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::replace);
  EXPECT_TRUE(QFileInfo(inside + "/a/_/_/x").isDir());
  EXPECT_FALSE(QFileInfo::exists(computer.path() + "/x"));
}

// The line of the new folder names the folder the copy will make (not the
// phone's name with its hidden characters spelled out), shortened in its
// middle to fit the sheet rather than cut at its edge, and a screen reader
// reads the whole name without marks.
TEST_F(CopyToComputerSheetTest, TheNewFolderLineSaysTheFoldersNameAndFits) {
  const QString phone = QStringLiteral("Pixel \u202Eenohp with a name much longer than any sheet is wide, on and on");
  openSheets(QByteArray(R"({"bare":true,"model":")") + phone.toUtf8() +
             R"(","manufacturer":"Maker","files":[{"path":"Download/c.txt","size":30}]})");
  CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  QRadioButton *line = sheet->intoNewFolder();
  const QString made = QFileInfo(sheet->sheetModel().target().toLocalFile()).fileName();
  ASSERT_TRUE(made.startsWith("Pixel _enohp")) << made.toStdString();
  EXPECT_EQ(line->accessibleName(), "Into a new folder named “" + made + "”");
  EXPECT_FALSE(line->text().contains("U+202E")) << line->text().toStdString();
  EXPECT_TRUE(line->text().startsWith("Into a new folder named “Pixel _enohp")) << line->text().toStdString();
  EXPECT_TRUE(line->text().endsWith("on and on”")) << "shortened in the middle: " << line->text().toStdString();
  // Its text fits beside the button's circle, inside the sheet.
  QStyleOptionButton option;
  option.initFrom(line);
  const int indicator = line->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, line) +
                        line->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, line);
  EXPECT_LE(indicator + line->fontMetrics().horizontalAdvance(line->text()), line->width());
  const QRect inSheet(line->mapTo(sheet, QPoint()), line->size());
  EXPECT_TRUE(sheet->rect().contains(inSheet)) << "the line stays inside the sheet";
  // The tip keeps the name on one line: its spaces are no-break ones.
  EXPECT_TRUE(QString(line->toolTip()).replace(QChar::Nbsp, QLatin1Char(' ')).contains("on and on"))
      << line->toolTip().toStdString();
}

TEST_F(CopyToComputerSheetTest, RemembersTheChoicePerPhone) {
  openSheets(kCopyFixture);
  const QString elsewhere = computer.path() + "/elsewhere";
  Prefs::setCopyChoice(phoneKey(), {QUrl::fromLocalFile(elsewhere), false, "bogus"});
  CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->sheetModel().fields().loaded);
  EXPECT_EQ(sheet->folderText()->path(), elsewhere);
  EXPECT_TRUE(sheet->intoThisFolder()->isChecked());
  EXPECT_EQ(sheet->sameNamesBox()->currentText(), "Ask what to do");
  EXPECT_FALSE(sheet->deleteAfterBox()->isChecked());
  EXPECT_TRUE(sheet->revealBox()->isChecked());
  // Copy says where the files go, and that they then leave the phone.
  EXPECT_FALSE(sheet->copyButton()->toolTip().contains("phone")) << sheet->copyButton()->toolTip().toStdString();
  sheet->deleteAfterBox()->click();
  ASSERT_TRUE(sheet->deleteAfterBox()->isChecked());
  EXPECT_TRUE(QString(sheet->copyButton()->toolTip())
                  .replace(QChar::Nbsp, QLatin1Char(' '))
                  .contains(", then delete them from the phone"))
      << sheet->copyButton()->toolTip().toStdString();
  sheet->deleteAfterBox()->click();

  // A choice made now is saved before the folder is made, even when it
  // cannot be made (a file is in the way).
  makeFile(computer.path(), "blocked");
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(computer.path() + "/blocked")});
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels[0].prompt, "Choose");
  EXPECT_TRUE(dialogs.panels[0].chooseDirectories);
  EXPECT_FALSE(dialogs.panels[0].chooseFiles);
  EXPECT_TRUE(dialogs.panels[0].canCreateDirectories);
  EXPECT_EQ(dialogs.panels[0].directory, QUrl::fromLocalFile(elsewhere));
  clickChoice(sheet->intoNewFolder());
  sheet->sameNamesBox()->setCurrentIndex(1);
  Q_EMIT sheet->sameNamesBox()->activated(1);
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  const Prefs::CopyChoice saved = Prefs::copyChoice(phoneKey());
  EXPECT_EQ(saved.folder, QUrl::fromLocalFile(computer.path() + "/blocked"));
  EXPECT_TRUE(saved.newFolder);
  EXPECT_EQ(saved.sameNames, "keepBoth");
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].into.toLocalFile(), computer.path() + "/blocked/Test Phone");
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::keepBoth);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  EXPECT_EQ(host->shown(), nullptr);
}

TEST_F(CopyToComputerSheetTest, WithoutPhoneNothingIsSavedAndTheAskPolicyIsSent) {
  openSheets(kCopyFixture);
  const QString key = phoneKey();
  center->disconnect();
  ASSERT_TRUE(waitUntil([&] { return !center->phone(); }));
  CopyToComputerSheet *sheet = openCopy({phoneEntry("/Download/c.txt", false, 30)});
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->sheetModel().fields().loaded);
  EXPECT_EQ(sheet->subtitle().value_or(QString()), "1 file · 30 bytes from the phone");
  EXPECT_EQ(sheet->intoNewFolder()->text(), "Into a new folder named “the phone”");
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::ask);
  EXPECT_TRUE(transfers.computerCopies[0].perFile.isEmpty());
  EXPECT_EQ(transfers.computerCopies[0].into.toLocalFile(), computer.path() + "/the phone");
  EXPECT_EQ(model->status(), std::nullopt);
  EXPECT_FALSE(defaults.store().contains(Prefs::kCopyDestinationPrefix + key));
}

TEST_F(CopyToComputerSheetTest, AskingWithoutClashCopiesKeepingBoth) {
  openSheets(kCopyFixture);
  CopyToComputerSheet *sheet = openCopy({phoneItem("/DCIM/Camera"), phoneItem("/Download/c.txt")});
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->deleteAfterBox()->text().contains("Delete"));
  clickChoice(sheet->revealBox());
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_EQ(model->status(), CopySheetModel::kChecking);
  EXPECT_TRUE(transfers.computerCopies.empty());
  settle();
  EXPECT_EQ(model->status(), std::nullopt);
  ASSERT_EQ(transfers.computerCopies.size(), 1u);
  EXPECT_EQ(transfers.computerCopies[0].sameNames, SameNames::keepBoth);
  EXPECT_TRUE(transfers.computerCopies[0].perFile.isEmpty());
  EXPECT_EQ(transfers.computerCopies[0].items.size(), 2u);
  EXPECT_FALSE(transfers.computerCopies[0].reveal);
  EXPECT_TRUE(model->sheets().questions().pending.empty());
}

TEST_F(CopyToComputerSheetTest, AskingWithClashOpensTheConflictDialogAfterAPause) {
  openSheets(kCopyFixture);
  makeFile(computer.path(), "Test Phone/Camera/2024/b.jpg");
  CopyToComputerSheet *sheet = openCopy({phoneItem("/DCIM/Camera"), phoneItem("/Download/c.txt")});
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(transfers.computerCopies.empty());
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.path, "/DCIM/Camera/2024/b.jpg");
  EXPECT_EQ(model->sheets().questions().destination, QUrl::fromLocalFile(computer.path() + "/Test Phone"));
  EXPECT_EQ(model->sheets().questions().entries.size(), 2u);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  clock.advance(std::chrono::milliseconds(299));
  settle();
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  clock.advance(std::chrono::milliseconds(1));
  settle();
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::conflict);
  ASSERT_NE(shown<ConflictDialog>(), nullptr);
  EXPECT_EQ(shown<ConflictDialog>()->title(), "“b.jpg” already exists in 2024");
}

} // namespace
} // namespace vantorell::testing
