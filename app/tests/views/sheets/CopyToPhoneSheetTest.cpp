// The copy-to-phone sheet: its destinations, the names and summary of the
// items, the refusal of files a storage cannot hold, and the phone it copies
// to.
#include "model/browser/CopyQuestions.h"
#include "model/browser/WindowSheets.h"
#include "model/transfer/CopySheetModel.h"
#include "views/sheets/SheetsSupport.h"

#include "model/phone/ConnectedPhone.h"
#include "model/text/Formatting.h"
#include "views/design/SheetStatus.h"
#include "views/sheets/CopyToPhoneSheet.h"

#include <QComboBox>
#include <QLabel>

namespace vantorell::testing {
namespace {

// The tests here drive the real sheet: openSheets connects a made-up phone, openCopy brings the
// sheet up on local files, and the checks read the picker, the status line and whatever reached
// transfers.copies. A copy gets there only after a look at the names in the folder, so settle()
// has to come between confirming and counting.
class CopyToPhoneSheetTest : public SheetsTest {
protected:
  // Android and android differ only in case, .thumbnails starts with a dot, and Backups lies on
  // the card. The tests also count on DCIM and Download on the internal storage, though this text
  // doesn't list them.
  static inline const QByteArray kPhoneFixture =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","sd_card":true,"files":[)"
      R"({"path":".thumbnails/t.jpg","size":1},)"
      R"({"path":"Android/data/x.txt","size":1},)"
      R"({"path":"android/y.txt","size":1},)"
      R"({"path":"Backups/old.zip","size":1,"storage":"sd"}]})";

  // Sets the sheet as the window would and returns it once its content is ready to check. A null
  // result means no such sheet was shown, so callers assert on the pointer before using it.
  CopyToPhoneSheet *openCopy(const QList<QUrl> &urls) {
    // A remembered folder would head the list and be chosen, so only the test about the last
    // folder keeps one.
    if (!keepLastFolder)
      center->setLastFolder(std::nullopt); // the window's own root, where it went first
    model->sheets().setSheet(BrowserSheet::copyToPhone(urls));
    CopyToPhoneSheet *sheet = shown<CopyToPhoneSheet>();
    if (sheet)
      waitUntil([&] {
        // With no phone the folder list stays empty, so the measuring alone has to be enough then.
        return sheet->sheetModel().measured() && (!center->phone() || !sheet->sheetModel().folders().empty());
      });
    return sheet;
  }
  // The sheet measures what is on disk, so the file is really made with this size. The same
  // relative name gives the same URL again, which the lookup in perFile relies on.
  QUrl item(const QString &relative, qint64 size = 1) {
    return QUrl::fromLocalFile(makeFile(computer.path(), relative, size));
  }
  static QStringList labels(const CopyToPhoneSheet &sheet) {
    QStringList shown;
    for (int i = 0; i < sheet.picker()->count(); ++i)
      shown << sheet.picker()->itemText(i);
    return shown;
  }
  bool keepLastFolder = false;
  // Needs an open phone. In kPhoneFixture index 0 is the internal storage and 1 the card.
  std::uint32_t storageId(int index) const { return center->phone()->storages[std::size_t(index)].id; }
};

TEST_F(CopyToPhoneSheetTest, OffersTheStoragesAndTheirTopFolders) {
  openSheets(kPhoneFixture);
  CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
  ASSERT_NE(sheet, nullptr);
  const QStringList offered = labels(*sheet);
  EXPECT_EQ(offered.first(), "Internal storage");
  EXPECT_TRUE(offered.contains("Internal storage › DCIM"));
  EXPECT_TRUE(offered.contains("Internal storage › Download"));
  // The match is by exact case: Android is left out while android stays.
  EXPECT_FALSE(offered.contains("Internal storage › Android"));
  EXPECT_TRUE(offered.contains("Internal storage › android"));
  EXPECT_FALSE(offered.contains("Internal storage › .thumbnails"));
  // The second storage's rows follow the first's.
  const qsizetype card = offered.indexOf("SD card");
  // Rules out both a missing row (-1) and a card listed first (0), so mid() below starts at a real
  // row.
  ASSERT_GT(card, 0);
  EXPECT_EQ(offered.mid(card), QStringList({"SD card", "SD card › Backups"}));
  // Both rows were found above, so a missing one with index -1 can't make this pass.
  EXPECT_LT(offered.indexOf("Internal storage › DCIM"), offered.indexOf("Internal storage › Download"));
  // A choice is the storage id in decimal, a colon and the path. The first row is the storage
  // itself, yet Download is the one chosen when it exists.
  EXPECT_EQ(sheet->sheetModel().choice(), QString::number(storageId(0)) + ":/Download");
  EXPECT_EQ(sheet->picker()->currentText(), "Internal storage › Download");
  EXPECT_EQ(sheet->status()->shownText(), byteString(*center->phone()->storages[0].free) + " free on Internal storage");

  // Return copies to the chosen folder of this phone.
  QTest::keyClick(sheet, Qt::Key_Return);
  settle(); // the names in the folder are looked at before the copy starts
  ASSERT_EQ(transfers.copies.size(), 1u);
  EXPECT_EQ(transfers.copies[0].folder, "/Download");
  EXPECT_EQ(transfers.copies[0].storage, storageId(0));
  // The copy carries the phone as well as the storage id, because two phones can use the same id.
  EXPECT_EQ(transfers.copies[0].phone, center->phone());
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
}

// A name already taken in the chosen folder is dealt with as "Same names"
// says, as for files dropped on the folder: with "Ask what to do" the
// same-name sheet asks once this sheet has closed, and Cancel copies
// nothing.
TEST_F(CopyToPhoneSheetTest, ANameTakenInTheChosenFolderFollowsSameNames) {
  openSheets(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Download/a.jpg","size":1}]})");
  // When the user was asked, the copy's general rule is keepBoth and the answer goes into perFile.
  // So "ask, skip" gives one copy with sameNames keepBoth and a.jpg set to skip, while "replace"
  // gives one copy with replace and no question.
  const struct {
    const char *what;
    SameNames setting;
    std::optional<SameNames> answer; // asked: the answer, none for a cancel
    bool asked;
    std::optional<SameNames> copied; // the copy's rule; none: nothing copied
  } cases[] = {
      {"ask, skip", SameNames::ask, SameNames::skip, true, SameNames::keepBoth},
      {"ask, cancel", SameNames::ask, std::nullopt, true, std::nullopt},
      {"replace", SameNames::replace, std::nullopt, false, SameNames::replace},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Prefs::setSameNames(c.setting);
    // The cases share one list, so a copy left from the case before would spoil the count.
    transfers.copies.clear();
    CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->picker()->currentText(), "Internal storage › Download");
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    // The question comes as a sheet, so no dialog may have been asked in any of the cases.
    EXPECT_TRUE(dialogs.asked.empty());
    if (c.asked) {
      // No sheet is set for a moment between the two, so the optional is tested before its kind is
      // read.
      ASSERT_TRUE(waitUntil(
          [&] { return model->sheets().sheet() && model->sheets().sheet()->kind == BrowserSheet::Kind::conflict; }));
      ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
      EXPECT_EQ(model->sheets().questions().pending[0].entry.name, QStringLiteral("a.jpg"));
      EXPECT_EQ(model->sheets().questions().toPhone->place, QStringLiteral("Download"));
      if (c.answer)
        model->sheets().asking()->answer(*c.answer, [] {});
      else
        model->sheets().asking()->forgetQuestions();
      // The answer was given directly to asking(), not through the sheet's buttons, so the test
      // closes the sheet itself. The settle() after it lets the copy start, or shows that none
      // does.
      model->sheets().setSheet(std::nullopt);
      settle();
    }
    ASSERT_EQ(transfers.copies.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(transfers.copies[0].sameNames, *c.copied);
      EXPECT_EQ(transfers.copies[0].folder, "/Download");
      if (c.answer) {
        EXPECT_EQ(transfers.copies[0].perFile.value(item("a.jpg").toLocalFile()), *c.answer);
      }
    }
  }
}

TEST_F(CopyToPhoneSheetTest, TheLastFolderComesFirst) {
  openSheets(kPhoneFixture);
  struct Case {
    std::optional<PhoneCenter::Folder> last;
    QString first;
    QString chosen;
  };
  const QString internal = QString::number(storageId(0));
  // Camera isn't a top folder and gets a row of its own. Download moves to the top with the "(last
  // used)" mark. The third id belongs to no storage of this phone, so that folder is ignored and
  // the usual order and choice return.
  const std::vector<Case> cases = {
      {PhoneCenter::Folder{storageId(0), "/DCIM/Camera"}, "Internal storage › DCIM › Camera (last used)",
       internal + ":/DCIM/Camera"},
      {PhoneCenter::Folder{storageId(0), "/Download"}, "Internal storage › Download (last used)",
       internal + ":/Download"},
      {PhoneCenter::Folder{0x00990001, "/DCIM"}, "Internal storage", internal + ":/Download"},
  };
  keepLastFolder = true;
  for (const Case &c : cases) {
    // Setting the same sheet again would keep the old one with its choice, so it is closed first
    // to get a new list.
    model->sheets().setSheet(std::nullopt);
    center->setLastFolder(c.last);
    CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
    ASSERT_NE(sheet, nullptr);
    const QStringList offered = labels(*sheet);
    EXPECT_EQ(offered.first(), c.first);
    EXPECT_EQ(sheet->sheetModel().choice(), c.chosen);
    // Counts both spellings, so Download must have exactly one row whether or not it is marked: 0
    // + 1 in the second case, 1 + 0 in the others.
    EXPECT_EQ(offered.count("Internal storage › Download") + offered.count("Internal storage › Download (last used)"),
              1);
  }

  // Without a Download folder the first row is chosen.
  center->setLastFolder(std::nullopt);
  // The folder is removed on the device itself, and the next sheet finds it gone when it lists the
  // folders. keepLastFolder is still true here, so the last folder has to be cleared by hand.
  center->phone()->device->delete_(storageId(0), "/Download");
  model->sheets().setSheet(std::nullopt);
  CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->sheetModel().choice(), internal + ":/");
}

TEST_F(CopyToPhoneSheetTest, NamesAndMeasuresTheItems) {
  openSheets(kPhoneFixture);
  EXPECT_EQ(CopyToPhoneSheetModel::namesLine({QUrl::fromLocalFile("/x/a.jpg"), QUrl::fromLocalFile("/x/b.jpg")}),
            "a.jpg, b.jpg");
  QList<QUrl> four;
  for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    four << QUrl::fromLocalFile(QString("/x/") + name);
  // Three names at most are written out; the rest are only counted.
  EXPECT_EQ(CopyToPhoneSheetModel::namesLine(four), "a.jpg, b.jpg, c.jpg and 1 more");

  // The sizes add up to 1000 + 2000 + 1 + 500 + 1 = 3502 bytes, shown as 4 KB. Making d/x.bin also
  // creates the folder d used further down.
  CopyToPhoneSheet *sheet =
      openCopy({item("a.jpg", 1000), item("b.jpg", 2000), item("c.jpg"), item("d/x.bin", 500), item("e.jpg")});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->namesLabel()->text(), "a.jpg, b.jpg, c.jpg and 2 more");
  EXPECT_EQ(sheet->subtitle(), std::optional<QString>("5 items · 4 KB"));
  EXPECT_EQ(sheet->title(), "Copy to Test Phone");

  // A directory counts as a folder, though its URL has no trailing slash.
  model->sheets().setSheet(std::nullopt);
  // A folder is measured by what it holds, here the 500 bytes of x.bin.
  sheet = openCopy({QUrl::fromLocalFile(computer.path() + "/d")});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->subtitle(), std::optional<QString>("1 folder · 500 bytes"));
  // The same sheet set again with other items keeps its choice and measures
  // them anew.
  const QString chosen = sheet->sheetModel().choice();
  // Set directly, without closing, so the sheet on screen has to take the new items. A folder and
  // a file together are called items: 500 + 7 = 507 bytes.
  model->sheets().setSheet(BrowserSheet::copyToPhone({QUrl::fromLocalFile(computer.path() + "/d"), item("f.jpg", 7)}));
  EXPECT_EQ(shown<CopyToPhoneSheet>(), sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel().measured(); }));
  EXPECT_EQ(sheet->subtitle(), std::optional<QString>("2 items · 507 bytes"));
  EXPECT_EQ(sheet->sheetModel().choice(), chosen);
}

TEST_F(CopyToPhoneSheetTest, RefusesWhatTheCardCannotHold) {
  openSheets(kPhoneFixture);
  // This is 2^32 - 1 bytes, the largest file FAT32 can hold. It is set before the sheet opens.
  center->phone()->storages[1].maxFileSize = 4294967295;
  const QUrl film = item("film.mp4", 5'000'000'000);
  // absolutePath() drops the file name, so the item is the folder clips, which must be refused for
  // the large file inside it.
  const QUrl clips =
      QUrl::fromLocalFile(QFileInfo(makeFile(computer.path(), "clips/inside.mp4", 5'000'000'000)).absolutePath());
  CopyToPhoneSheet *sheet = openCopy({film, item("small.jpg"), clips});
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->status()->showsError());
  const int card = sheet->picker()->findText("SD card");
  ASSERT_GE(card, 0);
  sheet->picker()->setCurrentIndex(card);
  // Qt sends activated only when a user picks a row, not for setCurrentIndex, so the test sends
  // it.
  Q_EMIT sheet->picker()->activated(card);
  EXPECT_TRUE(sheet->status()->showsError());
  // Only the items dragged in are named: clips stands for the file inside it, and small.jpg is not
  // mentioned.
  EXPECT_EQ(sheet->status()->shownText(),
            "film.mp4, clips can't go to this SD card: its FAT32 format doesn't allow files over 4 GB.");
  // The error doesn't block the button, as small.jpg still fits.
  EXPECT_TRUE(sheet->copyButton()->isEnabled());
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    sheet->grab().save(QString::fromLocal8Bit(where) + "/copy-to-phone.png");
  const int internal = sheet->picker()->findText("Internal storage");
  sheet->picker()->setCurrentIndex(internal);
  Q_EMIT sheet->picker()->activated(internal);
  EXPECT_FALSE(sheet->status()->showsError());
}

TEST_F(CopyToPhoneSheetTest, WithoutPhoneThereIsNothingToCopyTo) {
  openSheets(kPhoneFixture);
  center->disconnect();
  // Disconnecting takes effect later, so the sheet is opened only once the phone is gone.
  ASSERT_TRUE(waitUntil([&] { return !center->phone(); }));
  CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
  ASSERT_NE(sheet, nullptr);
  settle();
  EXPECT_EQ(sheet->title(), "Copy to the Phone");
  EXPECT_EQ(sheet->picker()->count(), 0);
  EXPECT_FALSE(sheet->copyButton()->isEnabled());
  EXPECT_EQ(sheet->copyButton()->toolTip(), "Connect the phone first");
  EXPECT_EQ(sheet->status()->shownText(), "");
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  EXPECT_TRUE(transfers.copies.empty());
}

TEST_F(CopyToPhoneSheetTest, CopiesOnlyToThePhoneItListed) {
  openSheets(kPhoneFixture);
  CopyToPhoneSheet *sheet = openCopy({item("a.jpg")});
  ASSERT_NE(sheet, nullptr);
  // Another phone is open now: its storage has the same id and path.
  const std::shared_ptr<ConnectedPhone> listed = center->phone();
  // It shares the device, details and storages of the first phone, so the chosen id and path fit
  // both. Only the phone object and its name tell them apart.
  auto other =
      std::make_shared<ConnectedPhone>("mock-2", listed->device, listed->details, listed->storages, std::nullopt);
  PhoneCenterAccess::setPhone(*center, other);
  EXPECT_TRUE(sheet->copyButton()->isEnabled());
  // The button stays enabled after the switch; the phone is compared on the click, which closes
  // the sheet without copying.
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
  EXPECT_EQ(host->shown(), nullptr);
  settle(); // a copy would start after a look at the folder's names
  EXPECT_TRUE(transfers.copies.empty());
  PhoneCenterAccess::setPhone(*center, listed);
}

} // namespace
} // namespace vantorell::testing
