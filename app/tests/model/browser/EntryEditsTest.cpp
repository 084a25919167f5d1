// Names, renames and new folders; deleting, moving and copying on the phone;
// copying places as text; and that none of it reaches a phone that replaced
// the listed one.

#include "model/browser/EntryEdits.h"
#include "BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

#include "automation/Automation.h"
#include "automation/AutomationDialogs.h"
#include "support/FakeDialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>

using namespace vantorell;

namespace {

const QStringList kOperationsFiles{"Documents/notes.txt", "Documents/a.txt", "Documents/b.txt",
                                   "Documents/c.txt",     "Documents/d.txt", "Documents/Music/song.mp3",
                                   "Pictures/a.png"};

// Answers the delete alert with "Delete" after putting another phone (a new
// object over the same device, so its objects sit at the same storage ids
// and paths) in place of the listed one.
class PhoneSwappingDialogsForOperations final : public Dialogs {
public:
  explicit PhoneSwappingDialogsForOperations(std::function<void()> swap) : m_swap(std::move(swap)) {
    Dialogs::setShared(this);
  }
  ~PhoneSwappingDialogsForOperations() override { Dialogs::setShared(nullptr); }
  QCoro::Task<AlertAnswer> alert(Alert, QWidget *) override {
    m_swap();
    co_return AlertAnswer{1, false};
  }
  AlertAnswer runModal(const Alert &) override {
    m_swap();
    return AlertAnswer{1, false};
  }
  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions, QWidget *) override { co_return QList<QUrl>{}; }
  void beep() override {}

private:
  std::function<void()> m_swap;
};

class BrowserOperationsTest : public vantorell::testing::BrowserModelTest {
protected:
  void openAt(const QString &path, const QStringList &files = kOperationsFiles) {
    openWindow(fixtureWith(files));
    model->go(folder(path));
    settle();
    calls.forget();
  }
  Entry entry(const QString &name) const {
    for (const Entry &candidate : (*model->rows().items()))
      if (candidate.name == name)
        return candidate;
    ADD_FAILURE() << "not listed: " << name.toStdString();
    return {};
  }
  std::vector<Entry> entries(const QStringList &names) const {
    std::vector<Entry> found;
    for (const QString &name : names)
      found.push_back(entry(name));
    return found;
  }
  // Whether a call whose name starts with `prefix` was made.
  bool madeCall(const std::string &prefix) const {
    const std::vector<std::string> seen = calls.seen();
    return std::any_of(seen.begin(), seen.end(), [&](const std::string &call) { return call.starts_with(prefix); });
  }

  vantorell::testing::FakeDialogs dialogs;
};

} // namespace

TEST(BrowserModelNames, NameProblems) {
  const struct {
    const char *name;
    QStringList existing;
    std::optional<QString> problem;
  } cases[] = {
      {"a:b", {}, QStringLiteral("The phone doesn't allow \u2018:\u2019 in names")},
      {"x?:", {}, QStringLiteral("The phone doesn't allow \u2018?\u2019 in names")},
      {"   ", {}, QStringLiteral("Enter a name")},
      {" .. ", {}, QStringLiteral("That name can't be used")},
      {" a<b ", {}, QStringLiteral("The phone doesn't allow \u2018<\u2019 in names")},
      {"Camera", {"camera"}, QStringLiteral("\u201CCamera\u201D already exists here")},
      {" Camera ", {"camera"}, QStringLiteral("\u201CCamera\u201D already exists here")},
      {"Trip 2026", {"Camera"}, std::nullopt},
      {"Cafe\u0301", {"CAF\u00C9"}, QStringLiteral("\u201CCafe\u0301\u201D already exists here")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(EntryEdits::nameProblem(QString::fromUtf8(c.name), c.existing), c.problem) << c.name;
  // A phone takes names of at most 254 UTF-16 units: 127 emoji fit, 128 don't.
  const struct {
    QString name;
    std::optional<QString> problem;
  } lengths[] = {
      {QString(254, QLatin1Char('a')), std::nullopt},
      {QString(255, QLatin1Char('a')), QStringLiteral("That name is too long")},
      {QString(304, QLatin1Char('a')), QStringLiteral("That name is too long")},
      {QStringLiteral(" ") + QString(254, QLatin1Char('a')) + QStringLiteral(" "), std::nullopt},
      {QString(127, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F600")), std::nullopt},
      {QString(128, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F600")),
       QStringLiteral("That name is too long")},
  };
  for (const auto &c : lengths)
    EXPECT_EQ(EntryEdits::nameProblem(c.name, {}), c.problem) << c.name.size();
  EXPECT_EQ(EntryEdits::parentPath("/DCIM/Screenshots"), "/DCIM");
  EXPECT_EQ(EntryEdits::parentPath("/DCIM"), "/");
}

// A name too long for the phone is refused as it is typed, in the rename's
// own words: the phone is not asked, and no read error offers to try again.
TEST_F(BrowserOperationsTest, ANameTooLongIsRefusedBeforeThePhoneIsAsked) {
  openAt("/Documents");
  const Entry notes = entry("notes.txt");
  const QString tooLong = QString(300, QLatin1Char('n')) + QStringLiteral(".txt");
  model->edits().startRename(notes);
  model->edits().checkRename(notes, tooLong);
  EXPECT_EQ(model->edits().renameProblem(), QStringLiteral("That name is too long"));
  EXPECT_FALSE(model->edits().commitRename(notes, tooLong));
  EXPECT_EQ(model->edits().renaming(), notes.id());
  EXPECT_EQ(dialogs.beeps, 1);
  settle();
  EXPECT_EQ(calls.count("rename"), 0);
  EXPECT_FALSE(model->listing().readError());
}

TEST_F(BrowserOperationsTest, CommitRenameEndsRefusesOrRenames) {
  openAt("/Documents");
  const Entry notes = entry("notes.txt");
  model->edits().startRename(notes);
  EXPECT_EQ(model->edits().renaming(), notes.id());

  // The unchanged name with a space ends the edit without a call.
  EXPECT_TRUE(model->edits().commitRename(notes, "notes.txt "));
  EXPECT_FALSE(model->edits().renaming());
  settle();
  EXPECT_EQ(calls.count("rename"), 0);

  // A clash keeps the edit open and beeps.
  model->edits().startRename(notes);
  model->edits().checkRename(notes, "A.TXT");
  EXPECT_EQ(model->edits().renameProblem(), QStringLiteral("\u201CA.TXT\u201D already exists here"));
  EXPECT_FALSE(model->edits().commitRename(notes, "A.TXT"));
  EXPECT_EQ(model->edits().renaming(), notes.id());
  EXPECT_EQ(dialogs.beeps, 1);
  settle();
  EXPECT_EQ(calls.count("rename"), 0);

  // A good name renames, lists again and selects the item.
  EXPECT_TRUE(model->edits().commitRename(notes, " list.txt "));
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(model->edits().renameProblem());
  settle();
  EXPECT_EQ(calls.count("rename"), 1);
  EXPECT_TRUE(onPhone("/Documents/list.txt"));
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{entry("list.txt").id()});

  // A refused rename fills the read-error bar and keeps the listing.
  calls.fail("rename", PhoneError(7, "busy", "Device busy"));
  model->edits().rename(entry("a.txt"), "z.txt");
  settle();
  EXPECT_EQ(model->listing().readError(), "Test Phone didn't answer. Device busy.");
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
}

// A renamed item may sort far from where it was: once the new listing holds
// it, the views are asked to bring it into sight.
TEST_F(BrowserOperationsTest, ARenamedItemIsRevealedOnceListed) {
  openAt("/Documents");
  QSignalSpy revealed(&model.get()->selection(), &EntrySelection::revealEntry);
  const Entry a = entry("a.txt");
  model->edits().startRename(a);
  EXPECT_TRUE(model->edits().commitRename(a, "zz last.txt"));
  settle();
  const Entry renamed = entry("zz last.txt");
  ASSERT_EQ(revealed.size(), 1);
  EXPECT_EQ(revealed[0][0].value<std::uint64_t>(), renamed.id());
}

TEST_F(BrowserOperationsTest, NewFolderTakesTheFirstFreeNameAndOpensItsRename) {
  openAt("/Documents", {"Documents/untitled folder/x.txt", "Documents/UNTITLED FOLDER 2/y.txt"});
  model->edits().newFolder();
  settle();
  EXPECT_EQ(calls.count("mkdir /Documents/untitled folder 3"), 1);
  const Entry made = entry("untitled folder 3");
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{made.id()});
  EXPECT_EQ(model->edits().renaming(), made.id());

  model->go(folder("/"));
  settle();
  model->edits().newFolder();
  settle();
  EXPECT_EQ(calls.count("mkdir /untitled folder"), 1);

  // A shortcut has no folder to make one in.
  calls.forget();
  model->go(Location::shortcut(Shortcut::documents));
  settle();
  model->edits().newFolder();
  settle();
  EXPECT_FALSE(madeCall("mkdir"));
}

// The window's own changes enter its items as the phone's own changes do, as
// soon as the phone took each one: the rows show them, and the folder is not
// read again (no page, no reading indicator).
TEST_F(BrowserOperationsTest, OwnChangesShowInTheRowsAtOnce) {
  openAt("/Documents");
  struct Change {
    const char *label;
    std::function<void()> run;
    QStringList listed;
  };
  const Change changes[] = {
      {"delete",
       [&] { model->edits().delete_(entries({"a.txt"})); },
       {"b.txt", "c.txt", "d.txt", "Music", "notes.txt"}},
      {"rename",
       [&] { model->edits().rename(entry("b.txt"), "bb.txt"); },
       {"bb.txt", "c.txt", "d.txt", "Music", "notes.txt"}},
      {"move away",
       [&] { model->edits().move(entries({"c.txt"}), firstStorage(), "/Pictures", false); },
       {"bb.txt", "d.txt", "Music", "notes.txt"}},
      {"new folder", [&] { model->edits().newFolder(); }, {"bb.txt", "d.txt", "Music", "notes.txt", "untitled folder"}},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    model->selection().setIds({entry("d.txt").id()});
    calls.forget();
    change.run();
    settle();
    QStringList shown = namesOf(*model->rows().items());
    shown.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shown, change.listed);
    QStringList rows = namesOf(*model->rows().snapshot());
    rows.sort(Qt::CaseInsensitive);
    EXPECT_EQ(rows, change.listed);
    EXPECT_EQ(calls.count("page 0"), 0);
    clock.advance(std::chrono::seconds(1));
    spin();
    EXPECT_FALSE(model->listing().showReading());
  }
}

TEST_F(BrowserOperationsTest, DeleteAlertTexts) {
  openAt("/Documents");
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::vector<Entry> many(1234, entry("a.txt"));
  const QString files = QStringLiteral("Don't ask again for files (folders still ask)");
  const struct {
    std::vector<Entry> items;
    QString message;
    QString checkbox;
  } cases[] = {
      {entries({"notes.txt"}), QStringLiteral("Delete \u201Cnotes.txt\u201D from Test Phone?"), files},
      {entries({"Music"}), QStringLiteral("Delete \u201CMusic\u201D and everything in it from Test Phone?"), {}},
      {many, QStringLiteral("Delete 1,234 files from Test Phone?"), files},
      {entries({"a.txt", "Music"}), QStringLiteral("Delete 2 items from Test Phone?"), {}},
  };
  for (const auto &c : cases) {
    dialogs.answers.push_back(AlertAnswer{0, false});
    model->edits().confirmDelete(c.items);
    settle();
    ASSERT_FALSE(dialogs.asked.empty());
    const Alert &alert = dialogs.asked.back().alert;
    EXPECT_EQ(alert.message, c.message);
    EXPECT_EQ(alert.suppressionText, c.checkbox) << c.message.toStdString();
    // One entry is "it", more are "they".
    EXPECT_EQ(alert.informativeText, QString::fromUtf8(c.items.size() == 1 ? "It's" : "They're") +
                                         " removed from the phone right away. There is no Trash on the phone.");
    EXPECT_EQ(alert.buttons, (QStringList{"Cancel", "Delete"}));
  }
  QLocale::setDefault(previous);
  EXPECT_EQ(dialogs.asked.size(), std::size(cases));
  EXPECT_TRUE(calls.seen().empty()) << "Cancel deletes nothing";
}

TEST_F(BrowserOperationsTest, TickedCheckboxWithCancelStopsAskingForFilesOnly) {
  openAt("/Documents");
  dialogs.answers.push_back(AlertAnswer{0, true});
  model->edits().confirmDelete(entries({"notes.txt"}));
  settle();
  EXPECT_TRUE(Prefs::deleteConfirmFiles());
  EXPECT_TRUE(onPhone("/Documents/notes.txt"));

  model->edits().confirmDelete(entries({"notes.txt"}));
  settle();
  EXPECT_EQ(dialogs.asked.size(), 1u) << "files go without an alert now";
  EXPECT_FALSE(onPhone("/Documents/notes.txt"));

  // Folders still ask.
  model->edits().confirmDelete(entries({"a.txt", "Music"}));
  settle();
  EXPECT_EQ(dialogs.asked.size(), 2u);
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
}

TEST_F(BrowserOperationsTest, UnderAutomationTheAlertIsLeftForTheScriptAndTheItemsGo) {
  openAt("/Documents");
  // A scripted run's dialogs, over the application's.
  automation::AutomationDialogs scripted(dialogs);
  Dialogs::setShared(&scripted);
  Automation::setLastAlert(std::nullopt);
  model->edits().confirmDelete(entries({"Music"}));
  settle();
  Dialogs::setShared(&dialogs);
  EXPECT_TRUE(dialogs.asked.empty());
  ASSERT_TRUE(Automation::lastAlert());
  EXPECT_TRUE(Automation::lastAlert()->message.startsWith(QStringLiteral("Delete \u201CMusic\u201D")));
  EXPECT_FALSE(onPhone("/Documents/Music"));
}

TEST_F(BrowserOperationsTest, DeleteReportsFailuresOrPostsANotice) {
  openAt("/Documents");
  const std::vector<Entry> three = entries({"a.txt", "b.txt", "c.txt"});
  model->selection().setIds({three[0].id(), three[1].id(), three[2].id(), entry("d.txt").id()});
  calls.fail("delete /Documents/b.txt", PhoneError(9, "not_found", "The file is gone"));
  model->edits().delete_(three);
  settle();
  EXPECT_EQ(model->listing().readError(), "Not deleted: b.txt: The file is gone");
  EXPECT_TRUE(toasts.posted.empty());
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{entry("d.txt").id()});
  EXPECT_FALSE(onPhone("/Documents/a.txt"));
  EXPECT_FALSE(onPhone("/Documents/c.txt"));

  calls.clearFailures();
  model->edits().delete_(entries({"b.txt", "d.txt", "notes.txt", "Music"}));
  settle();
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, "Deleted 4 items from Test Phone");
  EXPECT_EQ(toasts.posted[0].symbol, "trash");
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::success);
  EXPECT_FALSE(model->listing().readError());
}

// After a delete the keys go on from where the deleted items were: the next
// item is selected (the one before at the end), so F2 and Delete act at once;
// a selection left standing stays as it is.
TEST_F(BrowserOperationsTest, AfterADeleteTheNextItemIsSelected) {
  openAt("/Box", {"Box/a", "Box/b", "Box/c", "Box/d", "Box/e", "Box/f", "Box/g", "Box/h", "Box/i", "Box/j"});
  model->arrangement().setSortKey(SortKey::name);
  // In order, each on what the cases before left.
  const struct {
    QStringList selected;
    QStringList deleted;
    QStringList after;
  } cases[] = {
      {{"b"}, {"b"}, {"c"}},           // a c d e f g h i j
      {{"c", "d"}, {"c", "d"}, {"e"}}, // a e f g h i j
      {{"j"}, {"j"}, {"i"}},           // at the end: a e f g h i
      {{"h", "i"}, {"h", "i"}, {"g"}}, // a e f g
      {{"a", "f"}, {"a"}, {"f"}},      // a selection left standing: e f g
      {{}, {"e"}, {}},                 // nothing was selected: f g
      {{"f", "g"}, {"f", "g"}, {}},    // nothing is left
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->rows().current(); }));
    QSet<std::uint64_t> selection;
    for (const QString &name : c.selected)
      selection.insert(entry(name).id());
    model->selection().setIds(selection);
    QSet<std::uint64_t> expected;
    for (const QString &name : c.after)
      expected.insert(entry(name).id());
    model->edits().delete_(entries(c.deleted));
    settle();
    EXPECT_EQ(model->selection().ids(), expected) << c.deleted.join(", ").toStdString();
  }
}

// The new-photos count follows what the window deletes and moves away.
TEST_F(BrowserOperationsTest, DeletingOrMovingNewPhotosCountsThemAgain) {
  openAt("/DCIM/Camera",
         {"DCIM/Camera/IMG_1.jpg", "DCIM/Camera/IMG_2.jpg", "DCIM/Camera/IMG_3.jpg", "Documents/x.txt"});
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return center->newCount() == 3; }));
  model->edits().delete_(entries({"IMG_1.jpg"}));
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return center->newCount() == 2; }));
  model->edits().move(entries({"IMG_2.jpg"}), firstStorage(), "/Documents", false);
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return center->newCount() == 1; }));
}

// The phone is replaced while the alert is up: the new phone has objects at
// the same storage id and path, and none of them may go.
TEST_F(BrowserOperationsTest, NothingIsDeletedOnAPhoneThatReplacedTheListedOne) {
  openAt("/Documents");
  const std::vector<Entry> items = entries({"notes.txt", "a.txt"});
  const std::shared_ptr<ConnectedPhone> listed = center->phone();
  std::shared_ptr<ConnectedPhone> replacement;
  {
    const PhoneSwappingDialogsForOperations swapping([&] {
      replacement =
          std::make_shared<ConnectedPhone>("mock-2", listed->device, listed->details, listed->storages, std::nullopt);
      vantorell::testing::PhoneCenterAccess::setPhone(*center, replacement);
    });
    model->edits().confirmDelete(items);
    settle();
  }
  EXPECT_EQ(calls.count("delete /Documents/notes.txt") + calls.count("delete /Documents/a.txt"), 0);
  EXPECT_TRUE(onPhone("/Documents/notes.txt"));
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
  EXPECT_EQ(model->listing().readError(),
            "Not deleted: notes.txt: The phone isn't connected; a.txt: The phone isn't connected");
}

// Rename, new folder and move ask for a phone that is open but is not the
// one the window listed: nothing reaches it.
TEST_F(BrowserOperationsTest, RenameNewFolderAndMoveStayOffAPhoneTheWindowDidNotList) {
  openAt("/Documents");
  const std::vector<Entry> items = entries({"notes.txt", "a.txt"});
  const std::shared_ptr<ConnectedPhone> listed = center->phone();
  vantorell::testing::PhoneCenterAccess::setPhone(
      *center,
      std::make_shared<ConnectedPhone>("mock-2", listed->device, listed->details, listed->storages, std::nullopt));
  const QString notConnected = QStringLiteral("Test Phone didn't answer. The phone isn't connected.");
  model->edits().rename(items[0], "other.txt");
  EXPECT_EQ(model->listing().readError(), notConnected);
  model->selection().setIds({});
  model->edits().newFolder();
  EXPECT_EQ(model->listing().readError(), notConnected);
  model->edits().move(items, firstStorage(), "/Pictures", false);
  EXPECT_EQ(model->listing().readError(),
            "Not moved: notes.txt: The phone isn't connected; a.txt: The phone isn't connected");
  settle();
  EXPECT_FALSE(madeCall("rename") || madeCall("mkdir") || madeCall("move"));
  EXPECT_TRUE(onPhone("/Documents/notes.txt"));
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
}

TEST_F(BrowserOperationsTest, MoveSkipsItemsAlreadyThereAndReportsFailures) {
  openAt("/Documents");
  model->edits().move(entries({"a.txt", "b.txt"}), firstStorage(), "/Documents", false);
  settle();
  EXPECT_FALSE(madeCall("move"));
  EXPECT_FALSE(model->listing().readError());

  model->edits().move(entries({"notes.txt"}), firstStorage(), "/Pictures", false);
  settle();
  EXPECT_FALSE(onPhone("/Documents/notes.txt"));
  EXPECT_TRUE(onPhone("/Pictures/notes.txt"));

  calls.fail("move /Documents/a.txt", PhoneError(7, "busy", "Device busy"));
  calls.fail("move /Documents/b.txt", PhoneError(9, "not_found", "The file is gone"));
  model->edits().move(entries({"a.txt", "b.txt"}), firstStorage(), "/Pictures", true);
  settle();
  EXPECT_EQ(model->listing().readError(), "Not copied: a.txt: Device busy; b.txt: The file is gone");
}

// A phone folder may hold two files of one name (here told apart by their
// sizes): renaming, deleting or moving the second changes the second.
TEST_F(BrowserOperationsTest, TheSecondOfTwoSameNamedFilesIsTheOneChanged) {
  openWindow(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Documents/dup.txt","size":1},{"path":"Documents/dup.txt","size":2},)"
             R"({"path":"Music/dup.txt","size":3},{"path":"Music/dup.txt","size":4},)"
             R"({"path":"Pictures/dup.txt","size":5},{"path":"Pictures/dup.txt","size":6}]})");
  auto listed = [&](const QString &path) {
    model->go(folder(path));
    settle();
    std::vector<Entry> dups;
    for (const Entry &entry : (*model->rows().items()))
      if (entry.name == "dup.txt")
        dups.push_back(entry);
    return dups;
  };
  auto sizesOf = [&](const QString &path, const QString &name) {
    std::vector<std::int64_t> sizes;
    for (const Entry &entry : center->phone()->device->list(firstStorage(), path))
      if (entry.name == name)
        sizes.push_back(entry.size);
    return sizes;
  };

  std::vector<Entry> dups = listed("/Documents");
  ASSERT_EQ(dups.size(), 2u);
  ASSERT_EQ(dups[1].size, 2);
  EXPECT_TRUE(model->edits().commitRename(dups[1], "second.txt"));
  settle();
  EXPECT_EQ(sizesOf("/Documents", "second.txt"), std::vector<std::int64_t>{2});
  EXPECT_EQ(sizesOf("/Documents", "dup.txt"), std::vector<std::int64_t>{1});
  EXPECT_FALSE(model->listing().readError());

  dups = listed("/Music");
  ASSERT_EQ(dups.size(), 2u);
  ASSERT_EQ(dups[1].size, 4);
  model->edits().delete_({dups[1]});
  settle();
  EXPECT_EQ(sizesOf("/Music", "dup.txt"), std::vector<std::int64_t>{3});

  dups = listed("/Pictures");
  ASSERT_EQ(dups.size(), 2u);
  ASSERT_EQ(dups[1].size, 6);
  model->edits().move({dups[1]}, firstStorage(), "/Download", false);
  settle();
  EXPECT_EQ(sizesOf("/Pictures", "dup.txt"), std::vector<std::int64_t>{5});
  EXPECT_EQ(sizesOf("/Download", "dup.txt"), std::vector<std::int64_t>{6});
  EXPECT_FALSE(model->listing().readError());
}

TEST_F(BrowserOperationsTest, CopyPathNamesPhoneStorageAndPath) {
  openAt("/Pictures");
  Entry elsewhere = entry("a.png");
  elsewhere.storageId = 0x7777;
  EXPECT_EQ(model->edits().pathLines({entry("a.png"), elsewhere}),
            "Test Phone/Internal storage/Pictures/a.png\nTest Phone/Storage/Pictures/a.png");
  model->edits().copyPath({entry("a.png")});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Test Phone/Internal storage/Pictures/a.png");
}

TEST_F(BrowserOperationsTest, RenameDuringAWholePhoneSearchSearchesAgain) {
  using namespace std::chrono_literals;
  openAt("/Documents");
  model->search().searchWhole(true);
  model->arrangement().setQuery("notes");
  spin();
  clock.advance(1s);
  settle();
  ASSERT_EQ(model->rows().results()->size(), 1u);
  const Entry notes = model->rows().results()->front();
  calls.forget();

  EXPECT_TRUE(model->edits().commitRename(notes, "notes 2.txt"));
  settle();
  clock.advance(1s);
  settle();
  EXPECT_EQ(calls.count("search"), 1) << "the search runs again";
  EXPECT_EQ(calls.count("page 0"), 0) << "the folder takes the rename in";
  ASSERT_EQ(model->rows().results()->size(), 1u);
  EXPECT_EQ(model->rows().results()->front().name, "notes 2.txt");
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{model->rows().results()->front().id()});
}

// A window showing a folder that another window renames, or a folder above
// it, follows it to its new path and lists it there, rather than leaving for
// the storage's root; one whose folder is deleted goes to the root.
TEST_F(BrowserOperationsTest, AWindowFollowsItsFolderRenamedInAnotherWindow) {
  openAt("/", {"Trip/a.jpg", "Trip/Day 1/b.jpg", "Trip/Day 1/Noon/c.jpg", "Other/c.txt"});
  struct Case {
    const char *shown;
    const char *renamedIn; // the folder the renaming window shows
    const char *renamed;
    const char *to;
    const char *followed;
  };
  const Case cases[] = {
      {"/Trip", "/", "Trip", "Journey", "/Journey"},
      // A folder inside the one renamed.
      {"/Journey/Day 1", "/", "Journey", "Voyage", "/Voyage/Day 1"},
      // A folder inside a folder, renamed where it is listed.
      {"/Voyage/Day 1", "/Voyage", "Day 1", "First day", "/Voyage/First day"},
      // Two levels below the folder renamed.
      {"/Voyage/First day/Noon", "/", "Voyage", "Trip", "/Trip/First day/Noon"},
      {"/Trip/First day/Noon", "/Trip", "First day", "Day one", "/Trip/Day one/Noon"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    BrowserModel other(*center);
    other.listing().phoneChanged();
    settle();
    other.go(folder(c.shown));
    settle();
    ASSERT_FALSE(other.rows().items()->empty());
    model->go(folder(c.renamedIn));
    settle();
    model->edits().rename(entry(c.renamed), c.to);
    ASSERT_TRUE(vantorell::testing::waitUntil([&] {
      return other.location() == folder(c.followed) && other.rows().items() && !other.rows().items()->empty();
    })) << (other.location() ? other.location()->path().toStdString() : "none");
    settle();
    EXPECT_EQ(other.location(), folder(c.followed));
    EXPECT_EQ(other.listing().readError(), std::nullopt);
  }
  // Deleted, it is gone: the root.
  BrowserModel other(*center);
  other.listing().phoneChanged();
  settle();
  other.go(folder("/Other"));
  settle();
  model->go(folder("/"));
  settle();
  model->edits().delete_(entries({"Other"}));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return other.location() == folder("/"); }));
}

// The column view shows the folder selected in a column, and that row's menu
// deletes it: the window leaves the folder that is gone for the storage's
// root, as when another window deletes it, rather than going on showing it
// empty under its old name; renamed there, the window follows it.
TEST_F(BrowserOperationsTest, AWindowThatDeletesTheFolderItShowsLeavesIt) {
  openAt("/Trip", {"Trip/a.jpg", "Trip/Gamma/b.jpg", "Trip/Delta/Inner/c.jpg", "Trip/Zeta/Inner/d.jpg"});
  // The folder shown, and the one above it.
  for (const auto &[name, shownPath] : {std::pair{"Gamma", "/Trip/Gamma"}, std::pair{"Zeta", "/Trip/Zeta/Inner"}}) {
    SCOPED_TRACE(name);
    model->go(folder("/Trip"));
    settle();
    const Entry deleted = entry(name);
    model->go(folder(shownPath));
    settle();
    model->edits().delete_({deleted});
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->location() == folder("/"); }))
        << (model->location() ? model->location()->path().toStdString() : "none");
    settle();
    EXPECT_EQ(model->listing().readError(), std::nullopt);
  }
  // Renamed there, it is followed to its new name.
  model->go(folder("/Trip"));
  settle();
  const Entry delta = entry("Delta");
  model->go(folder("/Trip/Delta/Inner"));
  settle();
  model->edits().rename(delta, "Epsilon");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->location() == folder("/Trip/Epsilon/Inner"); }))
      << (model->location() ? model->location()->path().toStdString() : "none");
}

TEST_F(BrowserOperationsTest, ASecondWindowOnTheFolderFollowsTheEdits) {
  // Two windows show the same folder; whatever one of them changes shows in
  // the other, and the other's rows are the phone's own (a stale row there
  // would not be found).
  openAt("/Documents");
  BrowserModel other(*center);
  other.listing().phoneChanged();
  settle();
  other.go(folder("/Documents"));
  settle();
  const auto shownIn = [](const BrowserModel &window) {
    QStringList shown = namesOf((*window.rows().items()));
    shown.sort(Qt::CaseInsensitive);
    return shown;
  };
  struct Change {
    const char *label;
    std::function<void()> run;
    QStringList listed;
  };
  const Change changes[] = {
      {"rename",
       [&] { model->edits().rename(entry("b.txt"), "bb.txt"); },
       {"a.txt", "bb.txt", "c.txt", "d.txt", "Music", "notes.txt"}},
      {"delete",
       [&] { model->edits().delete_(entries({"a.txt"})); },
       {"bb.txt", "c.txt", "d.txt", "Music", "notes.txt"}},
      {"new folder",
       [&] { model->edits().newFolder(); },
       {"bb.txt", "c.txt", "d.txt", "Music", "notes.txt", "untitled folder"}},
      {"move away",
       [&] { model->edits().move(entries({"c.txt"}), firstStorage(), "/Pictures", false); },
       {"bb.txt", "d.txt", "Music", "notes.txt", "untitled folder"}},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    change.run();
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return shownIn(other) == change.listed; }))
        << shownIn(other).join(", ").toStdString();
    settle();
    EXPECT_EQ(shownIn(*model), change.listed);
    EXPECT_EQ(shownIn(other), change.listed);
  }
  // The other window's rows are the phone's: an edit there finds its item.
  Entry renamed;
  for (const Entry &candidate : (*other.rows().items()))
    if (candidate.name == "bb.txt")
      renamed = candidate;
  other.edits().rename(renamed, "b.txt");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return shownIn(*model).contains("b.txt"); }));
  EXPECT_EQ(other.listing().readError(), std::nullopt);
}
