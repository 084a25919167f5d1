// The window's sheets and same-name questions, and the actions that lead to
// the transfer center, the open panel and the information alerts.

#include "BrowserModelSupport.h"
#include "model/browser/CopyQuestions.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"

#include "model/Prefs.h"
#include "model/transfer/CopySheetModel.h"
#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

// Checks what a window asks before it copies, and what it then hands to the transfer center, the
// open panel and the alerts. The fakes record requests instead of carrying them out, and
// TearDown() resets the model before they are destroyed. A copy to the phone settles its target
// first, reads the names there if the rule is to ask, puts the taken ones into the conflict
// sheet's questions and is handed over with the last answer. What the fakes record adds up within
// a test, so the checks either clear it or count on from it.
class BrowserSheetsTest : public vantorell::testing::BrowserModelTest {
protected:
  vantorell::testing::FakeDialogs dialogs;
  vantorell::testing::FakeTransferCenter copies;
};

// The name is the last part of the path, so "/DCIM/a.jpg" gives "a.jpg". The other fields keep
// their defaults.
Entry sheetsEntryAt(const QString &path) {
  Entry entry;
  entry.path = path;
  entry.name = path.section(QLatin1Char('/'), -1);
  return entry;
}

} // namespace

TEST(BrowserModelSheets, SheetIdsAndEverySetNotifies) {
  // The id tells the kind of sheet, and for failures also the number it was made with: 12 gives
  // "failures12".
  const std::pair<BrowserSheet, QString> cases[] = {
      {BrowserSheet::copyToComputer({}), "copy"},
      {BrowserSheet::importNew({}), "import"},
      {BrowserSheet::copyToPhone({QUrl::fromLocalFile("/tmp/a")}), "copyToPhone"},
      {BrowserSheet::failures(12), "failures12"},
      {BrowserSheet::conflict(), "conflict"},
      {BrowserSheet::backup(), "backup"},
  };
  for (const auto &[sheet, id] : cases)
    EXPECT_EQ(sheet.id(), id);
  // The entries a sheet carries are not part of its id, so two copy sheets with different files
  // have the same one.
  EXPECT_EQ(BrowserSheet::copyToComputer({sheetsEntryAt("/a.jpg")}).id(), BrowserSheet::copyToComputer({}).id());

  BrowserModel model;
  QSignalSpy sheets(&model.sheets(), &WindowSheets::sheetChanged);
  QSignalSpy conflicts(&model.sheets(), &WindowSheets::questionsChanged);
  QSignalSpy hints(&model.sheets(), &WindowSheets::dropHintChanged);
  QSignalSpy infos(&model.sheets(), &WindowSheets::infoEntryChanged);
  QSignalSpy transfers(&model, &BrowserModel::showTransfersChanged);
  QSignalSpy showMes(&model, &BrowserModel::showMeChanged);
  // The second round sets the same values again. A signal sent on every set therefore counts 2,
  // and one sent just for a change counts 1.
  for (int round = 0; round < 2; ++round) {
    model.sheets().setSheet(BrowserSheet::conflict());
    model.sheets().askAbout(ConflictQueue{});
    model.sheets().setDropHint(DropHint{"Copy", "plus", true, false});
    model.sheets().setInfoEntry(sheetsEntryAt("/a.jpg"));
    model.setShowTransfers(true);
    model.setShowMe(true);
  }
  // The sheet and its questions notify even when the new value equals the old one, so listeners
  // must cope with a repeat.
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

  // Answered on a copy, so that the second half below starts again with all three questions
  // pending.
  ConflictQueue one = queue;
  // A single answer takes the first question off the queue and files the rule under that entry's
  // path. The next file, b.jpg, moves to the front.
  one.answer(SameNames::skip);
  EXPECT_EQ(one.pending.size(), 2u);
  EXPECT_EQ(one.pending.front().entry.path, "/DCIM/b.jpg");
  EXPECT_EQ(one.perFile, (QMap<QString, SameNames>{{"/DCIM/a.jpg", SameNames::skip}}));

  // With this set, one answer empties the queue and writes the same rule for a.jpg, b.jpg and
  // c.jpg.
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
  // The refusal comes at once, before any names are read: the message is there without a settle(),
  // and nothing reaches the transfer center.
  model->edits().copyToPhone(files);
  EXPECT_EQ(model->listing().readError(),
            "Shortcuts gather files from several folders. Open a folder to copy files into it.");
  EXPECT_TRUE(copies.copies.empty());

  // Without a folder to copy into, the panel does not even open, so nobody chooses files in vain.
  model->edits().chooseFilesForPhone();
  settle();
  EXPECT_EQ(model->listing().readError(), "Open a folder on the phone first.");
  EXPECT_TRUE(dialogs.panels.empty());

  // With a storage and no folder: its root. Addresses that are not files
  // here are left out.
  model->edits().copyToPhone({QUrl("https://example.com/a.txt")}, firstStorage());
  // The web address is dropped and the list is then empty, so no copy is asked for.
  EXPECT_TRUE(copies.copies.empty());
  model->edits().copyToPhone(files + QList<QUrl>{QUrl("https://example.com/a.txt")}, firstStorage());
  settle(); // the names there are looked at first
  ASSERT_EQ(copies.copies.size(), 1u);
  EXPECT_EQ(copies.copies[0].folder, "/");
  EXPECT_EQ(copies.copies[0].storage, firstStorage());

  // The panel's choice goes into the shown folder.
  model->go(folder("/Documents"));
  settle();
  // The answer has to be queued before the call that opens the panel.
  dialogs.panelAnswers.push_back(files);
  model->edits().chooseFilesForPhone(QUrl::fromLocalFile("/tmp"));
  settle();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels[0].prompt, "Copy to Phone");
  EXPECT_EQ(dialogs.panels[0].message, "Choose files and folders to copy to Documents.");
  EXPECT_TRUE(dialogs.panels[0].chooseFiles && dialogs.panels[0].chooseDirectories && dialogs.panels[0].allowsMultiple);
  EXPECT_EQ(dialogs.panels[0].directory, QUrl::fromLocalFile("/tmp"));
  // The copy to the root is still recorded as the first, so the panel's copy is number two, at
  // index 1.
  ASSERT_EQ(copies.copies.size(), 2u);
  EXPECT_EQ(copies.copies[1].folder, "/Documents");
  EXPECT_EQ(copies.copies[1].urls, files);
  EXPECT_EQ(copies.copies[1].phone, center->phone());
}

// Files dropped (or chosen) for a phone folder follow "Same names" as the
// copy sheet does: with "Ask what to do" each name already taken there is
// asked about before the copy, one file at a time in the same sheet as on
// the way to the computer (never kept twice without a word); a folder whose
// names cannot be read does not stop the copy.
TEST_F(BrowserSheetsTest, CopyToPhoneFollowsSameNames) {
  openWindow(fixtureWith({"Documents/notes.txt", "Documents/other.txt", "Documents/Album/a.jpg", "top.txt"}));
  // NOTES.txt differs from the phone's notes.txt in case alone and still counts as taken. The
  // question shows the phone's name, while the answer is kept under the local path. The album's
  // address ends in a slash, which must not hide its name, and its answer is filed with that
  // slash.
  const QUrl notes = QUrl::fromLocalFile("/tmp/x/NOTES.txt"), other = QUrl::fromLocalFile("/tmp/x/other.txt"),
             fresh = QUrl::fromLocalFile("/tmp/x/new.txt"), album = QUrl::fromLocalFile("/tmp/x/Album/");
  using Answers = QHash<QString, SameNames>;
  // When the setting is to ask, the copy's own rule is keepBoth whatever the answer was, and the
  // answers travel in perFile. With "replace" for notes.txt, new.txt is still copied under
  // keepBoth, so an answer never spreads to a file nobody was asked about.
  const struct {
    const char *what;
    SameNames setting;
    QList<QUrl> files;
    QStringList asked;               // the phone's names asked about, in order
    std::optional<SameNames> answer; // to every question; none: the questions are cancelled
    std::optional<SameNames> copied; // the copy's rule; none: nothing copied
    Answers perFile = {};
    // The place named in the question: the folder's name, or the storage's name when the target is
    // its root.
    QString place = QStringLiteral("Documents");
    // Its presence selects the call with a storage; the value itself is not used, as the test
    // passes firstStorage().
    std::optional<std::uint32_t> storage = std::nullopt; // none: into the shown /Documents
    bool unreadable = false;                             // the folder's names cannot be read
  } cases[] = {
      {"ask, a name taken, keep both",
       SameNames::ask,
       {notes, fresh},
       {"notes.txt"},
       SameNames::keepBoth,
       SameNames::keepBoth,
       {{notes.toLocalFile(), SameNames::keepBoth}}},
      {"ask, a name taken, replace",
       SameNames::ask,
       {notes, fresh},
       {"notes.txt"},
       SameNames::replace,
       SameNames::keepBoth,
       {{notes.toLocalFile(), SameNames::replace}}},
      {"ask, a name taken, skip",
       SameNames::ask,
       {notes, fresh},
       {"notes.txt"},
       SameNames::skip,
       SameNames::keepBoth,
       {{notes.toLocalFile(), SameNames::skip}}},
      {"ask, a name taken, cancelled", SameNames::ask, {notes, fresh}, {"notes.txt"}, std::nullopt, std::nullopt},
      {"ask, a folder and a file taken",
       SameNames::ask,
       {album, other, fresh, QUrl::fromLocalFile("/tmp/y/b.txt")},
       {"Album", "other.txt"},
       SameNames::replace,
       SameNames::keepBoth,
       {{album.toLocalFile(), SameNames::replace}, {other.toLocalFile(), SameNames::replace}}},
      {"ask, no name taken: no question", SameNames::ask, {fresh}, {}, std::nullopt, SameNames::keepBoth},
      {"ask, a name taken at a storage's root",
       SameNames::ask,
       {QUrl::fromLocalFile("/tmp/x/top.txt")},
       {"top.txt"},
       SameNames::keepBoth,
       SameNames::keepBoth,
       {{"/tmp/x/top.txt", SameNames::keepBoth}},
       QStringLiteral("Internal storage"),
       0u},
      {"ask, the folder cannot be read: copied without a question",
       SameNames::ask,
       {notes},
       {},
       std::nullopt,
       SameNames::keepBoth,
       {},
       QStringLiteral("Documents"),
       std::nullopt,
       true},
      {"keep both", SameNames::keepBoth, {notes, fresh}, {}, std::nullopt, SameNames::keepBoth},
      {"replace", SameNames::replace, {notes, fresh}, {}, std::nullopt, SameNames::replace},
      {"skip", SameNames::skip, {notes, fresh}, {}, std::nullopt, SameNames::skip},
  };
  // The window stays here for every case. The one for the storage's root names its target in the
  // call and does not move the window.
  model->go(folder("/Documents"));
  settle();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Prefs::setSameNames(c.setting);
    // Copies, calls and failures outlast a case, so without these resets the counts below would
    // add up and a failure set for one case would reach the next.
    copies.copies.clear();
    calls.forget();
    calls.clearFailures();
    if (c.unreadable)
      calls.fail("names /Documents", PhoneError(8, QStringLiteral("test"), QStringLiteral("Busy")));
    if (c.storage)
      model->edits().copyToPhone(c.files, firstStorage(), QStringLiteral("/"));
    else
      model->edits().copyToPhone(c.files);
    settle();
    // The folder's names are read only when the answer may depend on them.
    EXPECT_EQ(calls.count(c.storage ? "names /" : "names /Documents"), c.setting == SameNames::ask ? 1 : 0);
    // The conflict sheet takes the place of an alert here, so the dialogs must not have been asked
    // anything.
    EXPECT_TRUE(dialogs.asked.empty()) << "no alert: the sheet asks";
    if (!c.asked.isEmpty()) {
      ASSERT_TRUE(model->sheets().sheet());
      EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::conflict);
      const ConflictQueue &queue = model->sheets().questions();
      ASSERT_TRUE(queue.toPhone);
      EXPECT_EQ(queue.toPhone->place, c.place);
      QStringList asked;
      for (const ConflictQueue::Question &question : queue.pending)
        asked << question.entry.name;
      EXPECT_EQ(asked, c.asked);
      EXPECT_TRUE(copies.copies.empty()) << "nothing is copied before the last answer";
      if (c.answer) {
        // One answer then covers the whole queue, as in the case where both Album and other.txt
        // are taken.
        model->sheets().asking()->setApplyToAll(true);
        bool closed = false;
        // The callback runs once no question is left. Here it just sets a flag, so the test takes
        // the sheet away itself further down.
        model->sheets().asking()->answer(*c.answer, [&] { closed = true; });
        EXPECT_TRUE(closed);
      } else {
        // Cancelling drops the whole copy, including new.txt, whose name was free.
        model->sheets().asking()->forgetQuestions();
      }
      model->sheets().setSheet(std::nullopt);
      settle();
    } else {
      EXPECT_FALSE(model->sheets().sheet());
    }
    ASSERT_EQ(copies.copies.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(copies.copies[0].sameNames, *c.copied);
      EXPECT_EQ(copies.copies[0].perFile, c.perFile);
      // The full list is handed over, even with files to be skipped: for "skip" it still holds
      // NOTES.txt, and perFile carries the rule for it.
      EXPECT_EQ(copies.copies[0].urls, c.files);
      EXPECT_EQ(copies.copies[0].folder, c.storage ? "/" : "/Documents");
      EXPECT_EQ(copies.copies[0].phone, center->phone());
    }
  }

  // A rule given by the caller (a script's) goes before the setting, and
  // nothing is asked.
  Prefs::setSameNames(SameNames::ask);
  copies.copies.clear();
  calls.clearFailures();
  model->edits().copyToPhone({notes}, std::nullopt, std::nullopt, SameNames::keepBoth);
  ASSERT_EQ(copies.copies.size(), 1u) << "at once, without a look at the names";
  EXPECT_EQ(copies.copies[0].sameNames, SameNames::keepBoth);
  EXPECT_FALSE(model->sheets().sheet());

  // The files chosen with Copy to Phone… take the same road.
  copies.copies.clear();
  dialogs.panelAnswers.push_back({notes});
  model->edits().chooseFilesForPhone();
  settle();
  ASSERT_TRUE(model->sheets().sheet());
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  // There is one question, so this answer is also the last, and the copy is handed over within the
  // call, without a settle().
  model->sheets().asking()->answer(SameNames::skip, [] {});
  ASSERT_EQ(copies.copies.size(), 1u);
  EXPECT_EQ(copies.copies[0].perFile, (Answers{{notes.toLocalFile(), SameNames::skip}}));
  EXPECT_EQ(copies.copies[0].urls, QList<QUrl>{notes});
}

// While the question is up the phone may go: an answer then copies nothing.
TEST_F(BrowserSheetsTest, CopyToPhoneAskedAboutAPhoneThatWentCopiesNothing) {
  openWindow(fixtureWith({"Documents/notes.txt"}));
  model->go(folder("/Documents"));
  settle();
  // With another rule the names would not be read, and the held call below would never come.
  Prefs::setSameNames(SameNames::ask);
  calls.hold("names /Documents");
  model->edits().copyToPhone({QUrl::fromLocalFile("/tmp/x/notes.txt")});
  // settle() would wait for the held call, so the test polls until the read is stuck on its pool
  // thread.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return calls.waiting() == 1; }));
  // The phone goes while the names are still being read. The release then lets the late result
  // arrive, and it must neither open the sheet for notes.txt nor start the copy.
  center->disconnect();
  calls.release();
  settle();
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_FALSE(model->sheets().sheet());
  EXPECT_TRUE(copies.copies.empty());
}

TEST_F(BrowserSheetsTest, ShortcutInformationListsItsFolders) {
  openWindow();
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  model->sheets().showLocationInfo();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(dialogs.asked[0].modal);
  EXPECT_TRUE(dialogs.asked[0].alert.message.startsWith("Photos & Videos gathers files"));
  // The text comes from includedText(), so the alert and that list of folders cannot drift apart.
  EXPECT_EQ(dialogs.asked[0].alert.informativeText, includedText(Shortcut::photos));
}

TEST_F(BrowserSheetsTest, ShowInFolderSelectsAfterTheListingOrAfterTheLastWait) {
  openWindow(fixtureWith({"DCIM/Screenshots/shot.png", "Pictures/pic.png"}));
  model->search().searchWhole(true);
  model->arrangement().setQuery("shot");
  // The search waits on the test's clock before it starts. Turning the event loop first lets that
  // wait be set, advancing the clock ends it, and settle() lets the search finish.
  spin();
  clock.advance(1s);
  settle();
  const auto results = *model->rows().results();
  const auto found = std::find_if(results.begin(), results.end(), [](const Entry &e) { return e.name == "shot.png"; });
  ASSERT_NE(found, results.end());
  // Kept as a copy, since showInFolder() ends the search that found it.
  const Entry shot = *found;

  model->showInFolder(shot);
  settle();
  EXPECT_FALSE(model->listing().loading());
  clock.advance(50ms); // the wait that was running when the listing ended
  spin();
  EXPECT_FALSE(model->search().searchWholePhone());
  EXPECT_EQ(model->arrangement().query(), "");
  EXPECT_EQ(model->location(), folder("/DCIM/Screenshots"));
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{shot.id()});

  // A listing that does not end: the selection comes after 40 waits.
  model->go(folder("/Pictures"));
  settle();
  // Keeps the folder's first page from arriving, so the selection cannot come from a finished
  // listing.
  calls.hold("page 0");
  model->showInFolder(shot);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return calls.waiting() == 1; }));
  for (int wait = 0; wait < 39; ++wait) {
    // The loop must turn before the clock moves, so that the next wait is already set. 39 waits of
    // 50 ms make 1950 ms, and nothing may be selected by then; the 40th, at 2 s, selects the file.
    spin();
    clock.advance(50ms);
  }
  spin();
  EXPECT_TRUE(model->selection().ids().isEmpty());
  clock.advance(50ms);
  spin();
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{shot.id()});
  // Still loading, which shows that the selection came from the last wait and not from the
  // listing.
  EXPECT_TRUE(model->listing().loading());
  // The held read must be let go before settle(), which waits for the pool.
  calls.release();
  settle();
}
