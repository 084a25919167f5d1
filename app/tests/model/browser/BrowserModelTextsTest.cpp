// The texts that describe the window, in US English and UTC.

#include "BrowserModelSupport.h"
#include "EntryTables.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

#include "model/browser/SpaceTrim.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"

#include <QDeadlineTimer>
#include <QFile>

#include <stdexcept>

using namespace vantorell;
using vantorell::testing::arrangedNames;
using vantorell::testing::arrangingTable;
using vantorell::testing::BrowserModelAccess;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::textsEntry;
using vantorell::testing::textsNames;

TEST(BrowserModelTextsTest, TrimTakesSpacesAndTabsButNotLineBreaks) {
  // Besides plain spaces and tabs, the input holds a no-break space, an ideographic space and a
  // thin space, so the trim has to know Unicode spaces, not just ASCII ones.
  EXPECT_EQ(trimSpaces(QString::fromUtf8("\t \u00a0\u3000cat\u2009 ")), "cat");
  // QString::trimmed() would strip these line breaks too, so it can't stand in for trimSpaces().
  EXPECT_EQ(trimSpaces(QStringLiteral("\ncat\n")), "\ncat\n");
  EXPECT_EQ(trimSpaces(QStringLiteral("  ")), "");
}

TEST(BrowserModelTextsTest, ReadErrorTextNamesThePhoneAndTheCode) {
  PhoneError withCode(8, QStringLiteral("protocol"), QStringLiteral("M"));
  // A PhoneError with an mtpCode is told by its hex code, with the message in parentheses; without
  // one, the message alone follows, closed by a full stop.
  withCode.mtpCode = 0x2009;
  const PhoneError withoutCode(6, QStringLiteral("timeout"), QStringLiteral("M"));
  const std::runtime_error other("no answer");
  EXPECT_EQ(FolderListing::readErrorText(withCode, "Test Phone"), "Test Phone didn't answer. Error 0x2009 (M).");
  EXPECT_EQ(FolderListing::readErrorText(withoutCode, "Test Phone"), "Test Phone didn't answer. M.");
  // An exception of another type adds its what() text as it is, with no full stop after it.
  EXPECT_EQ(FolderListing::readErrorText(other, "Test Phone"), "Test Phone didn't answer. no answer");
}

TEST(BrowserModelTextsTest, ShortcutsDescribeTheirFolders) {
  // One line per folder: a folder taken with its subfolders says so, while Download below is named
  // alone.
  EXPECT_EQ(includedText(Shortcut::photos), "/DCIM and its folders\n/Pictures and its folders\n"
                                            "/Movies and its folders\n/Screenshots and its folders");
  EXPECT_EQ(includedText(Shortcut::downloads), "/Download");
  // Raw values must survive the round trip for each shortcut, and a string that is no raw value
  // gives nullopt rather than some default.
  for (Shortcut shortcut : allShortcuts())
    EXPECT_EQ(shortcutFromRaw(rawValue(shortcut)), shortcut);
  EXPECT_EQ(shortcutFromRaw("Photos"), std::nullopt);
  // The same name spelled with a precomposed é and with e plus a combining accent is one folder,
  // although the two strings differ in length.
  EXPECT_EQ(Location::folder(1, QString::fromUtf8("/Caf\u00e9")),
            Location::folder(1, QString::fromUtf8("/Cafe\u0301")));
  // Equal locations must hash alike, or a QHash or QSet would miss a folder looked up under its
  // other spelling.
  EXPECT_EQ(qHash(Location::folder(1, QString::fromUtf8("/Caf\u00e9"))),
            qHash(Location::folder(1, QString::fromUtf8("/Cafe\u0301"))));
  EXPECT_NE(Location::folder(1, "/A"), Location::folder(2, "/A"));
  EXPECT_NE(Location::shortcut(Shortcut::photos), Location::shortcut(Shortcut::documents));
}

TEST_F(BrowserModelTest, TitlesAndCountsDescribeTheWindow) {
  openWindow();
  EXPECT_EQ(model->locationTitle(), "Internal storage");
  EXPECT_EQ(model->subtitle(), "Internal storage");
  model->setLocation(folder("/Documents"));
  EXPECT_EQ(model->subtitle(), QString::fromUtf8("Internal storage \u203a Documents"));
  model->setLocation(folder("/DCIM/Camera"));
  EXPECT_EQ(model->locationTitle(), "Camera");
  EXPECT_EQ(model->subtitle(), QString::fromUtf8("Internal storage \u203a DCIM \u203a Camera"));
  // No storage has the id 99, so the title falls back to a generic word.
  model->setLocation(Location::folder(99, "/"));
  EXPECT_EQ(model->locationTitle(), "Storage");
  model->setLocation(Location::shortcut(Shortcut::photos));
  EXPECT_EQ(model->locationTitle(), "Photos & Videos");
  EXPECT_EQ(model->subtitle(), "Photos & Videos");

  // The photos shortcut counts its listing, not what the filter shows.
  std::vector<Entry> photos;
  // The names run from p0.jpg to p239.jpg. Of these, 111 contain "p1" (p1, p10 to p19, p100 to
  // p199), so a count taken after the filter couldn't read 240.
  for (int i = 0; i < 240; ++i)
    photos.push_back(textsEntry(QStringLiteral("p%1.jpg").arg(i), false, 1, 1700000000, "image"));
  BrowserModelAccess::setEntries(*model, {photos.front()});
  EXPECT_EQ(model->countLine(), "1 photo and video");
  BrowserModelAccess::setEntries(*model, photos);
  model->arrangement().setQuery("p1");
  EXPECT_EQ(model->countLine(), "240 photos and videos");

  // New marks add their count, and the date of the last import when there is
  // a history.
  BrowserModelAccess::setNewKeys(*model, {"1:/a", "1:/b"});
  EXPECT_EQ(model->countLine(), QString::fromUtf8("240 photos and videos \u00b7 2 new"));
  QDir().mkpath(AppPaths::data());
  QFile history(ImportRecord::historyPath());
  ASSERT_TRUE(history.open(QIODevice::WriteOnly));
  // The history names no device, yet lastImport() must give a value once the file exists, as it is
  // dereferenced below.
  history.write(R"({"devices":{}})");
  history.close();
  // The expected date is formatted from the same lastImport(), so the test holds on whatever day
  // it runs. The check for an empty text further down keeps a missing date from passing unnoticed.
  const QString since = LocaleDates::text(QStringLiteral("dMMM"), *ImportRecord::lastImport());
  EXPECT_EQ(model->countLine(), QString::fromUtf8("240 photos and videos \u00b7 2 new since ") + since);
  EXPECT_FALSE(since.isEmpty());

  model->setLocation(folder("/"));
  BrowserModelAccess::setEntries(*model, {textsEntry("one")});
  // The query is still "p1" from above, which "one" doesn't contain.
  model->arrangement().setQuery(QString());
  EXPECT_EQ(model->countLine(), "1 item");
}

TEST_F(BrowserModelTest, TheStatusLineShowsTheFirstThatApplies) {
  openWindow();
  model->setLocation(folder("/"));
  const Entry byte = textsEntry("byte.txt", false, 1);
  BrowserModelAccess::setEntries(*model, {byte});
  EXPECT_EQ(model->statusLeft(), "1 item");
  model->selection().setIds({byte.id()});
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("1 of 1 item selected \u00b7 1 byte"));

  // Each step adds a state of higher priority than the one before.
  std::vector<Entry> results(500, byte);
  const struct {
    const char *what;
    std::function<void()> step;
    QString status;
  } steps[] = {
      {"a status text", [&] { model->setStatus(QStringLiteral("Copied")); }, "Copied"},
      {"the reading indicator", [&] { BrowserModelAccess::setShowReading(*model, true); },
       QString::fromUtf8("Reading\u2026")},
      {"whole-phone results",
       [&] {
         model->arrangement().setQuery(QStringLiteral("b"));
         model->search().searchWhole(true);
         // The results are put in by hand, so the text doesn't depend on what a search of the
         // fixture would find.
         BrowserModelAccess::setWholeResults(*model, results);
       },
       "500 results on Test Phone (the first 500)"},
      {"a running search", [&] { BrowserModelAccess::setSearchingWhole(*model, true); },
       QString::fromUtf8("Searching Test Phone\u2026")},
      {"a rename problem", [&] { model->edits().setRenameProblem(QStringLiteral("Names can't contain \"/\"")); },
       "Names can't contain \"/\""},
  };
  // The steps run in order and none is undone, so each text must win over all the states set
  // before it, the selection included.
  for (const auto &s : steps) {
    s.step();
    EXPECT_EQ(model->statusLeft(), s.status) << s.what;
  }
  // With the top two states lifted, the results show again, still ahead of the status text and the
  // reading indicator, which remain set.
  BrowserModelAccess::setSearchingWhole(*model, false);
  model->edits().setRenameProblem(std::nullopt);
  for (const auto &[count, text] :
       std::vector<std::pair<int, QString>>{{499, "499 results on Test Phone"}, {1, "1 result on Test Phone"}}) {
    BrowserModelAccess::setWholeResults(*model, std::vector<Entry>(count, byte));
    EXPECT_EQ(model->statusLeft(), text);
  }
}

// A file whose size the phone can't tell is no 4.29 GB: it stays out of the
// sum of the selection, which says that some sizes are unknown.
TEST_F(BrowserModelTest, SizesThePhoneCantTellStayOutOfTheSum) {
  openWindow();
  model->setLocation(folder("/"));
  const Entry small = textsEntry("small.txt", false, 1500);
  const Entry endless = textsEntry("endless.bin", false, Entry::kUnknownSize);
  BrowserModelAccess::setEntries(*model, {small, endless});
  model->selection().setIds({small.id(), endless.id()});
  // Only the 1500 bytes of small.txt are summed; the note stands for endless.bin.
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("2 of 2 items selected \u00b7 ") + byteString(1500) +
                                     QStringLiteral(" (some sizes unknown)"));
  model->selection().setIds({endless.id()});
  // With no known size in the selection there is no sum to show. "Items" follows the total of 2,
  // not the 1 selected.
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("1 of 2 items selected \u00b7 Size unknown"));

  // A folder has no size to add: alone it says none, no "0 bytes".
  const Entry album = textsEntry("Album", true);
  BrowserModelAccess::setEntries(*model, {small, album});
  model->selection().setIds({album.id()});
  EXPECT_EQ(model->statusLeft(), QStringLiteral("1 of 2 items selected"));
  model->selection().setIds({album.id(), small.id()});
  // Unlike a file of unknown size, the folder adds no note about unknown sizes: the sum is that of
  // small.txt alone.
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("2 of 2 items selected \u00b7 ") + byteString(1500));
}
