// The import sheet: its titles, subtitle and buttons by what is pending and
// the phone's import history, its room check, the month toggle and the
// Photos caption, and the road of its Import button.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/phone/ImportCountCache.h"
#include "model/phone/PhoneKey.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "views/design/FormSection.h"
#include "views/design/PathText.h"
#include "views/design/SheetStatus.h"
#include "views/sheets/ImportSheet.h"
#include "views/sheets/WordCase.h"

#include "support/FakePhotosLibrary.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace vantorell::testing {
namespace {

// Opens the import sheet on made-up pending photos and checks what it says, when its button is
// enabled and what Import leaves behind. What the sheet shows comes from four places a test can
// set: the pending entries, the phone's history file, the free space per folder and the saved
// preferences. Choices stay in the sheet's own fields until Import, which saves the folder and
// month choice, closes the sheet and queues one import in the fake job list. Helpers that need the
// phone work only after openSheets().
class ImportSheetTest : public SheetsTest {
protected:
  void SetUp() override {
    SheetsTest::SetUp();
    // Counts cached by an earlier test would otherwise decide between the first-import and the
    // new-items title.
    ImportCountCache::clear();
  }

  // `count` pending photos of `size` bytes each.
  static std::vector<Entry> pendingPhotos(int count, qint64 size = 10) {
    // Path and handle both differ per photo: the third is IMG_2.jpg with handle 102. The entries
    // get no date here; a test that needs one sets it.
    std::vector<Entry> items;
    for (int i = 0; i < count; ++i) {
      Entry entry = phoneEntry(QStringLiteral("/DCIM/Camera/IMG_%1.jpg").arg(i), false, size);
      entry.handle = std::uint32_t(100 + i);
      items.push_back(entry);
    }
    return items;
  }

  // The open phone has imported one item before.
  void giveHistory() {
    // Writes the history under the open phone's key, so a phone must be present, as it is
    // dereferenced without a check. The file replaces any earlier one, and the cached counts are
    // cleared at the end so that the new file is read.
    QDir().mkpath(AppPaths::data());
    QFile file(QDir(AppPaths::data()).filePath(QStringLiteral("imports.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString key = phoneKey(*center->phone());
    file.write(QJsonDocument(QJsonObject{{"devices", QJsonObject{{key, QJsonArray{QStringLiteral("x")}}}}}).toJson());
    file.close();
    ImportCountCache::clear();
  }

  ImportSheet *openImport(const std::vector<Entry> &items) {
    // Closes the current sheet first, so each call gives a newly built one. Pointers from an
    // earlier call must not be used afterwards.
    model->sheets().setSheet(std::nullopt);
    model->sheets().setSheet(BrowserSheet::importNew(items));
    return shown<ImportSheet>();
  }

  // The footer's buttons a person sees, in order.
  static QStringList visibleButtons(ImportSheet *sheet) {
    // Visibility is asked relative to the sheet, so the answer doesn't depend on the window itself
    // being on screen.
    QStringList texts;
    for (QPushButton *button : {sheet->cancelButton(), sheet->importButton()})
      if (button->isVisibleTo(sheet))
        texts << button->text();
    return texts;
  }
};

TEST_F(ImportSheetTest, TitlesAndButtonsFollowWhatIsNewAndTheHistory) {
  openSheets();
  Prefs::setImportFolder(QUrl::fromLocalFile(computer.path()));
  struct Case {
    const char *what;
    int count;
    qint64 size;
    bool history;
    QString title;
    QString subtitle;
    QStringList buttons;
  };
  // History written for one case stays for the following ones, so the cases without history must
  // come first. In "many new", 1,234 photos of 1,000 bytes make 1,234,000 bytes. When the sizes
  // add up to zero, the subtitle names only the phone.
  const std::vector<Case> cases = {
      {"nothing new", 0, 10, false, "Nothing New to Import", "From Test Phone", {"Done"}},
      {"first import",
       1,
       10,
       false,
       "Import All 1 Photos and Videos",
       "From Test Phone · 10 bytes",
       {"Cancel", "Import 1 Item"}},
      {"one new",
       1,
       10,
       true,
       "Import 1 New Photo And Video",
       "From Test Phone · 10 bytes",
       {"Cancel", "Import 1 Item"}},
      {"many new",
       1234,
       1000,
       true,
       "Import 1,234 New Photos And Videos",
       "From Test Phone · " + byteString(1'234'000),
       {"Cancel", "Import 1,234 Items"}},
      {"nothing to weigh",
       2,
       0,
       true,
       "Import 2 New Photos And Videos",
       "From Test Phone",
       {"Cancel", "Import 2 Items"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.history)
      giveHistory();
    ImportSheet *sheet = openImport(pendingPhotos(c.count, c.size));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), c.title);
    EXPECT_EQ(sheet->subtitle().value_or(QString()), c.subtitle);
    EXPECT_EQ(visibleButtons(sheet), c.buttons);
    const bool nothing = c.count == 0;
    EXPECT_EQ(sheet->emptyText()->isVisibleTo(sheet), nothing);
    EXPECT_EQ(sheet->whereSection()->isVisibleTo(sheet), !nothing);
    EXPECT_EQ(sheet->afterSection()->isVisibleTo(sheet), !nothing);
    // With nothing to import there is no default action, while the cancel action stays the same
    // button in every case.
    EXPECT_EQ(sheet->defaultAction(), nothing ? nullptr : sheet->importButton());
    EXPECT_EQ(sheet->cancelAction(), sheet->cancelButton());
    if (nothing) {
      EXPECT_EQ(sheet->emptyText()->text(), "Every photo and video on Test Phone is already imported.");
    }
  }

  // Escape closes the sheet, changing nothing.
  ImportSheet *sheet = openImport(pendingPhotos(1));
  ASSERT_NE(sheet, nullptr);
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  EXPECT_TRUE(transfers.imports.empty());
}

TEST_F(ImportSheetTest, APhoneThatGoesAwayCountsAsAFirstImportOfThePhone) {
  openSheets();
  // Must run while the phone is still there, because the file is written under its key.
  giveHistory();
  ImportSheet *sheet = openImport(pendingPhotos(1));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), "Import 1 New Photo And Video");
  // The sheet stays open and the same pointer is read again, so title and subtitle must follow the
  // phone live. The history no longer counts, which turns the title into the first-import one,
  // while the 10 pending bytes remain.
  PhoneCenterAccess::setPhone(*center, nullptr);
  EXPECT_EQ(sheet->title(), "Import All 1 Photos and Videos");
  EXPECT_EQ(sheet->subtitle().value_or(QString()), "From the phone · 10 bytes");
  EXPECT_EQ(sheet->sheetModel().phoneName(), "the phone");
}

TEST_F(ImportSheetTest, TheFolderMustHoldEverything) {
  openSheets();
  // The test never creates this folder and sets the free space for its parent, so the sheet must
  // give a figure for a folder that doesn't exist yet.
  const QString folder = computer.path() + "/Imports";
  Prefs::setImportFolder(QUrl::fromLocalFile(folder));
  const QString place = CopyProgressText::computerLabel(QUrl::fromLocalFile(folder));
  struct Case {
    const char *what;
    std::optional<qint64> free;
    bool enabled;
    bool error;
    QString status;
  };
  // Three photos of 10 bytes need 30. Exactly 30 free is enough and 29 is not. An unknown amount
  // leaves Import enabled with an empty status, so a failed measurement doesn't block an import.
  const std::vector<Case> cases = {
      {"exactly enough", 30, true, false, "30 bytes free in " + place},
      {"one byte short", 29, false, true, "Not enough room: 30 bytes needed, 29 bytes free in " + place},
      {"unknown", std::nullopt, true, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freeSpace.byFolder.insert(computer.path(), c.free);
    ImportSheet *sheet = openImport(pendingPhotos(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->importButton()->isEnabled(), c.enabled);
    EXPECT_EQ(sheet->status()->showsError(), c.error);
    EXPECT_EQ(sheet->status()->shownText(), c.status);
    // Return does nothing while Import is disabled.
    if (!c.enabled) {
      // The key goes to the sheet, and both the sheet still being shown and the empty import list
      // prove that nothing ran.
      QTest::keyClick(sheet, Qt::Key_Return);
      EXPECT_EQ(host->shown(), sheet);
      EXPECT_TRUE(transfers.imports.empty());
    }
  }
}

TEST_F(ImportSheetTest, ImportSavesTheFolderAndMonthsAndQueuesOneImport) {
  openSheets();
  // July 2024 is neither photo's month, so an example taken from the clock would read 2024/07 and
  // fail.
  clock.setWallNow(QDateTime(QDate(2024, 7, 31), QTime(23, 30), Qt::UTC));
  const QString folder = computer.path() + "/Phone imports/2024";
  Prefs::setImportFolder(QUrl::fromLocalFile(folder));
  // The example is the month the newest photo goes into, not today's.
  std::vector<Entry> photos = pendingPhotos(2);
  // The newer photo is second in the list, so its date must be found by comparing and not by
  // position. Noon in the middle of the month or on the 3rd keeps both dates away from a month's
  // edge.
  photos[0].modified = QDateTime(QDate(2023, 11, 14), QTime(12, 0)).toSecsSinceEpoch();
  photos[1].modified = QDateTime(QDate(2024, 2, 3), QTime(12, 0)).toSecsSinceEpoch();
  ImportSheet *sheet = openImport(photos);
  ASSERT_NE(sheet, nullptr);
  // By month and reveal start switched on; adding to Photos and deleting afterwards start off.
  EXPECT_EQ(sheet->sheetModel().fields(), (ImportSheet::Fields{QUrl::fromLocalFile(folder), true, false, false, true}));
  EXPECT_EQ(sheet->byMonthBox()->text(), "Into subfolders by month (2024/02)");
  EXPECT_EQ(ImportSheet::byMonthTitle(pendingPhotos(1)), "Into subfolders by month") << "no date, no example";
  EXPECT_TRUE(sheet->byMonthBox()->isChecked());
  EXPECT_TRUE(sheet->revealBox()->isChecked());
  EXPECT_EQ(sheet->folderText()->path(), folder);
  // A cancelled panel keeps the folder.
  freeSpace.otherwise = 1'000'000;
  // A panel's answer is queued before the click that opens the panel; an empty list stands for
  // cancelling.
  dialogs.panelAnswers.push_back({});
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(sheet->sheetModel().fields().folder, QUrl::fromLocalFile(folder));
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels[0].prompt, "Choose");
  EXPECT_EQ(dialogs.panels[0].directory, QUrl::fromLocalFile(folder));
  EXPECT_FALSE(dialogs.panels[0].chooseFiles);
  EXPECT_TRUE(dialogs.panels[0].chooseDirectories);
  EXPECT_TRUE(dialogs.panels[0].canCreateDirectories);
  // The clock moving on changes no example.
  clock.setWallNow(QDateTime(QDate(2025, 1, 1), QTime(0, 5), Qt::UTC));
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(folder)});
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(sheet->byMonthBox()->text(), "Into subfolders by month (2024/02)");

  // Every copy adds to the Pictures and Videos folders, the build tree's
  // too: nothing under the toggle says otherwise.
  for (const QLabel *label : sheet->findChildren<QLabel *>())
    EXPECT_FALSE(label->isVisibleTo(sheet) && label->text().contains("installed copy")) << label->text().toStdString();
  // Read while deleting is still off, so that the later text can be put down to the toggle. The
  // comparison is case-sensitive, so "Phone imports" in the folder's path doesn't match.
  EXPECT_FALSE(sheet->importButton()->accessibleDescription().contains("phone"));
  // Flips all four toggles, so every value saved or queued below differs from the one the sheet
  // opened with.
  clickChoice(sheet->byMonthBox());
  clickChoice(sheet->addToPhotosBox());
  clickChoice(sheet->deleteAfterBox());
  clickChoice(sheet->revealBox());
  // The button the keys start on says that the files then leave the phone.
  EXPECT_TRUE(sheet->importButton()->accessibleDescription().endsWith(", then deleted from the phone"))
      << sheet->importButton()->accessibleDescription().toStdString();
  EXPECT_EQ(sheet->sheetModel().fields(), (ImportSheet::Fields{QUrl::fromLocalFile(folder), false, true, true, false}));

  // Return goes to the sheet and not to a button, so it runs the default action, Import.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  EXPECT_EQ(Prefs::importFolder(), QUrl::fromLocalFile(folder));
  EXPECT_FALSE(Prefs::importByMonth());
  // The test never made the folder, so Import has to create both levels, "Phone imports" and
  // "2024".
  EXPECT_TRUE(QFileInfo(folder).isDir());
  ASSERT_EQ(transfers.imports.size(), 1u);
  EXPECT_EQ(transfers.imports[0].into, QUrl::fromLocalFile(folder));
  EXPECT_FALSE(transfers.imports[0].byMonth);
  EXPECT_TRUE(transfers.imports[0].deleteAfter);
  EXPECT_FALSE(transfers.imports[0].reveal);
  EXPECT_TRUE(transfers.imports[0].addToPhotos);

  // The next sheet starts from what was saved, the other toggles afresh.
  ImportSheet *next = openImport(pendingPhotos(1));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->sheetModel().fields(), (ImportSheet::Fields{QUrl::fromLocalFile(folder), false, false, false, true}));
  EXPECT_FALSE(next->byMonthBox()->isChecked());
  EXPECT_FALSE(next->addToPhotosBox()->isChecked());
  EXPECT_FALSE(next->deleteAfterBox()->isChecked());
  EXPECT_TRUE(next->revealBox()->isChecked());
}

TEST_F(ImportSheetTest, AChosenFolderIsMeasured) {
  openSheets();
  FakePhotosLibrary library;
  Prefs::setImportFolder(QUrl::fromLocalFile(computer.path()));
  const QString roomy = computer.path() + "/roomy";
  // Two photos need 20 bytes: the saved folder with 5 is too small, the chosen one with 500 is
  // enough. Import therefore turns from disabled to enabled by the choice alone.
  freeSpace.byFolder.insert(computer.path(), 5);
  freeSpace.byFolder.insert(roomy, 500);
  ImportSheet *sheet = openImport(pendingPhotos(2));
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->importButton()->isEnabled());
  dialogs.panelAnswers.push_back({QUrl::fromLocalFile(roomy)});
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(sheet->sheetModel().fields().folder, QUrl::fromLocalFile(roomy));
  EXPECT_EQ(sheet->folderText()->path(), roomy);
  EXPECT_TRUE(sheet->importButton()->isEnabled());
  EXPECT_FALSE(sheet->status()->showsError());
  // Nothing is saved until Import.
  EXPECT_EQ(Prefs::importFolder(), QUrl::fromLocalFile(computer.path()));
}

TEST_F(ImportSheetTest, PictureOfTheImportSheet) {
  openSheets();
  // Twelve photos of 3,400,000 bytes need 40,800,000, far below this, so the picture shows the
  // sheet with Import enabled.
  freeSpace.otherwise = 120'000'000'000;
  Prefs::setImportFolder(QUrl::fromLocalFile(computer.path()));
  ImportSheet *sheet = openImport(pendingPhotos(12, 3'400'000));
  ASSERT_NE(sheet, nullptr);
  sheet->adjustSize();
  const QImage picture = sheet->grab().toImage();
  EXPECT_EQ(picture.width(), 560);
  EXPECT_GT(picture.height(), 300);
  // Looks at one pixel near the top right corner. Comparing red with blue asks for a warm header
  // without fixing its exact shade.
  const QColor header = picture.pixelColor(picture.width() - 10, 10);
  EXPECT_GT(header.red(), header.blue());
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    picture.save(QString::fromLocal8Bit(where) + "/import.png");
}

TEST_F(ImportSheetTest, WordsAreCapitalisedOneByOne) {
  struct Case {
    QString in;
    QString out;
  };
  // The rest of each word is lowered, so "NEW" becomes "New". Runs of spaces and numbers such as
  // "1,234" pass through unchanged, and an empty string stays empty.
  const std::vector<Case> cases = {
      {"12 new photos and videos", "12 New Photos And Videos"},
      {"1,234 NEW photo", "1,234 New Photo"},
      {"  two  spaces", "  Two  Spaces"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(capitalizedWords(c.in), c.out) << c.in.toStdString();
}

} // namespace
} // namespace vantorell::testing
