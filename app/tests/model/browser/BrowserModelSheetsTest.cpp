// The window's sheets and same-name questions, and the actions that lead to
// the transfer center, the open panel and the information alerts.

#include "BrowserModelSupport.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

class BrowserSheetsTest : public vantorell::testing::BrowserModelTest {
protected:
  vantorell::testing::FakeDialogs dialogs;
  vantorell::testing::FakeTransferCenter copies;
};

Entry sheetsEntryAt(const QString &path) {
  Entry entry;
  entry.path = path;
  entry.name = path.section(QLatin1Char('/'), -1);
  return entry;
}

} // namespace

TEST(BrowserModelSheets, SheetIdsAndEverySetNotifies) {
  const std::pair<BrowserSheet, QString> cases[] = {
      {BrowserSheet::copyToMac({}), "copy"},
      {BrowserSheet::importNew({}), "import"},
      {BrowserSheet::copyToPhone({QUrl::fromLocalFile("/tmp/a")}), "copyToPhone"},
      {BrowserSheet::failures(12), "failures12"},
      {BrowserSheet::conflict(), "conflict"},
      {BrowserSheet::backup(), "backup"},
  };
  for (const auto &[sheet, id] : cases)
    EXPECT_EQ(sheet.id(), id);
  EXPECT_EQ(BrowserSheet::copyToMac({sheetsEntryAt("/a.jpg")}).id(), BrowserSheet::copyToMac({}).id());

  BrowserModel model;
  QSignalSpy sheets(&model, &BrowserModel::sheetChanged);
  QSignalSpy conflicts(&model, &BrowserModel::conflictsChanged);
  QSignalSpy hints(&model, &BrowserModel::dropHintChanged);
  QSignalSpy infos(&model, &BrowserModel::infoEntryChanged);
  QSignalSpy transfers(&model, &BrowserModel::showTransfersChanged);
  QSignalSpy showMes(&model, &BrowserModel::showMeChanged);
  for (int round = 0; round < 2; ++round) {
    model.setSheet(BrowserSheet::conflict());
    model.setConflicts(ConflictQueue{});
    model.setDropHint(DropHint{"Copy", "plus", true, false});
    model.setInfoEntry(sheetsEntryAt("/a.jpg"));
    model.setShowTransfers(true);
    model.setShowMe(true);
  }
  EXPECT_EQ(sheets.count(), 2);
  EXPECT_EQ(conflicts.count(), 2);
  // The others tell only of changes.
  EXPECT_EQ(hints.count(), 1);
  EXPECT_EQ(infos.count(), 1);
  EXPECT_EQ(transfers.count(), 1);
  EXPECT_EQ(showMes.count(), 1);
}

TEST(BrowserModelSheets, ConflictAnswersGoToTheFirstOrToAll) {
  ConflictQueue queue;
  for (const char *path : {"/DCIM/a.jpg", "/DCIM/b.jpg", "/DCIM/c.jpg"})
    queue.pending.push_back({sheetsEntryAt(path), QUrl::fromLocalFile(QStringLiteral("/tmp") + path)});
  EXPECT_TRUE(queue.reveal);

  ConflictQueue one = queue;
  one.answer(SameNames::skip);
  EXPECT_EQ(one.pending.size(), 2u);
  EXPECT_EQ(one.pending.front().entry.path, "/DCIM/b.jpg");
  EXPECT_EQ(one.perFile, (QMap<QString, SameNames>{{"/DCIM/a.jpg", SameNames::skip}}));

  queue.applyToAll = true;
  queue.answer(SameNames::replace);
  EXPECT_TRUE(queue.pending.empty());
  EXPECT_EQ(queue.perFile, (QMap<QString, SameNames>{{"/DCIM/a.jpg", SameNames::replace},
                                                     {"/DCIM/b.jpg", SameNames::replace},
                                                     {"/DCIM/c.jpg", SameNames::replace}}));
}

TEST_F(BrowserSheetsTest, CopyToPhoneNeedsAFolderOrAStorage) {
  openWindow(fixtureWith({"Documents/notes.txt"}));
  const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.txt")};

  model->go(Location::shortcut(Shortcut::documents));
  settle();
  model->copyToPhone(files);
  EXPECT_EQ(model->readError(),
            "Shortcuts gather files from several folders. Open a folder to copy files into it.");
  EXPECT_TRUE(copies.copies.empty());

  model->chooseFilesForPhone();
  settle();
  EXPECT_EQ(model->readError(), "Open a folder on the phone first.");
  EXPECT_TRUE(dialogs.panels.empty());

  // With a storage and no folder: its root. Addresses that are not files
  // here are left out.
  model->copyToPhone({QUrl("https://example.com/a.txt")}, firstStorage());
  EXPECT_TRUE(copies.copies.empty());
  model->copyToPhone(files + QList<QUrl>{QUrl("https://example.com/a.txt")}, firstStorage());
  settle(); // the names there are looked at first
  ASSERT_EQ(copies.copies.size(), 1u);
  EXPECT_EQ(copies.copies[0].folder, "/");
  EXPECT_EQ(copies.copies[0].storage, firstStorage());

  // The panel's choice goes into the shown folder.
  model->go(folder("/Documents"));
  settle();
  dialogs.panelAnswers.push_back(files);
  model->chooseFilesForPhone(QUrl::fromLocalFile("/tmp"));
  settle();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels[0].prompt, "Copy to Phone");
  EXPECT_EQ(dialogs.panels[0].message, "Choose files and folders to copy to Documents.");
  EXPECT_TRUE(dialogs.panels[0].chooseFiles && dialogs.panels[0].chooseDirectories &&
              dialogs.panels[0].allowsMultiple);
  EXPECT_EQ(dialogs.panels[0].directory, QUrl::fromLocalFile("/tmp"));
  ASSERT_EQ(copies.copies.size(), 2u);
  EXPECT_EQ(copies.copies[1].folder, "/Documents");
  EXPECT_EQ(copies.copies[1].urls, files);
  EXPECT_EQ(copies.copies[1].phone, center->phone());
}

// Files dropped (or chosen) for a phone folder follow "Same names" as the
// copy sheet does: with "Ask what to do" a name already taken there is asked
// about before the copy, never kept twice without a word.
TEST_F(BrowserSheetsTest, CopyToPhoneFollowsSameNames) {
  openWindow(fixtureWith({"Documents/notes.txt", "Documents/other.txt"}));
  model->go(folder("/Documents"));
  settle();
  const QList<QUrl> clash{QUrl::fromLocalFile("/tmp/x/NOTES.txt"), QUrl::fromLocalFile("/tmp/x/new.txt")};
  const QList<QUrl> fresh{QUrl::fromLocalFile("/tmp/x/new.txt")};
  const struct {
    const char *what;
    SameNames setting;
    QList<QUrl> files;
    std::optional<int> answer; // the button pressed, when asked
    std::optional<SameNames> copied; // none: nothing copied
  } cases[] = {
      {"keep both", SameNames::keepBoth, clash, std::nullopt, SameNames::keepBoth},
      {"replace", SameNames::replace, clash, std::nullopt, SameNames::replace},
      {"skip", SameNames::skip, clash, std::nullopt, SameNames::skip},
  };
  for (const auto &c : cases) {
    Prefs::setSameNames(c.setting);
    dialogs.asked.clear();
    copies.copies.clear();
    if (c.answer)
      dialogs.answers.push_back(AlertAnswer{*c.answer, false});
    model->copyToPhone(c.files);
    settle();
    ASSERT_EQ(dialogs.asked.size(), c.answer ? 1u : 0u) << c.what;
    if (c.answer) {
      EXPECT_EQ(dialogs.asked[0].alert.message, QString::fromUtf8("\u201CNOTES.txt\u201D already exists in Documents"))
          << c.what;
      EXPECT_EQ(dialogs.asked[0].alert.buttons, (QStringList{"Keep Both", "Replace", "Skip", "Cancel"})) << c.what;
    }
    ASSERT_EQ(copies.copies.size(), c.copied ? 1u : 0u) << c.what;
    if (c.copied) {
      EXPECT_EQ(copies.copies[0].sameNames, *c.copied) << c.what;
      EXPECT_EQ(copies.copies[0].urls, c.files) << c.what;
      EXPECT_EQ(copies.copies[0].folder, "/Documents") << c.what;
    }
  }
}

TEST_F(BrowserSheetsTest, ShortcutInformationListsItsFolders) {
  openWindow();
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  model->showLocationInfo();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(dialogs.asked[0].modal);
  EXPECT_TRUE(dialogs.asked[0].alert.message.startsWith("Photos & Videos gathers files"));
  EXPECT_EQ(dialogs.asked[0].alert.informativeText, includedText(Shortcut::photos));
}

TEST_F(BrowserSheetsTest, ShowInFolderSelectsAfterTheListingOrAfterTheLastWait) {
  openWindow(fixtureWith({"DCIM/Screenshots/shot.png", "Pictures/pic.png"}));
  model->searchWhole(true);
  model->setQuery("shot");
  spin();
  clock.advance(1s);
  settle();
  const auto results = model->wholeResults();
  const auto found = std::find_if(results.begin(), results.end(), [](const Entry &e) { return e.name == "shot.png"; });
  ASSERT_NE(found, results.end());
  const Entry shot = *found;

  model->showInFolder(shot);
  settle();
  EXPECT_FALSE(model->loading());
  clock.advance(50ms); // the wait that was running when the listing ended
  spin();
  EXPECT_FALSE(model->searchWholePhone());
  EXPECT_EQ(model->query(), "");
  EXPECT_EQ(model->location(), folder("/DCIM/Screenshots"));
  EXPECT_EQ(model->selection(), QSet<std::uint64_t>{shot.id()});

  // A listing that does not end: the selection comes after 40 waits.
  model->go(folder("/Pictures"));
  settle();
  calls.hold("page 0");
  model->showInFolder(shot);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return calls.waiting() == 1; }));
  for (int wait = 0; wait < 39; ++wait) {
    spin();
    clock.advance(50ms);
  }
  spin();
  EXPECT_TRUE(model->selection().isEmpty());
  clock.advance(50ms);
  spin();
  EXPECT_EQ(model->selection(), QSet<std::uint64_t>{shot.id()});
  EXPECT_TRUE(model->loading());
  calls.release();
  settle();
}
