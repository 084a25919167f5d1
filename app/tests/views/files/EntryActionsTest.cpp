// The entry menus as the titles a person reads, what their items do, and the
// keys of the icon and list views, type-ahead included.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "views/design/AccessibleWords.h"

#include "bridge/PhoneDevice.h"
#include "views/files/DestructiveMenuStyle.h"
#include "views/files/EntryActions.h"

#include "model/Prefs.h"
#include "views/files/KeyFlags.h"
#include "views/files/TypeAhead.h"

#include "support/FakeDialogs.h"

#include <QKeyEvent>
#include <QMenu>

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

// Separators become "---", so a comparison covers the grouping as well as the order. Titles go
// through menuItemName(), the same form menuItem() searches by.
QStringList menuTitles(const QMenu &menu) {
  QStringList titles;
  for (const QAction *action : menu.actions())
    titles << (action->isSeparator() ? QStringLiteral("---") : AccessibleWords::menuItemName(action->text()));
  return titles;
}

// Returns the first item with that title. A missing one is recorded as a failure, which does not
// end the test, and null is returned.
QAction *menuItem(const QMenu &menu, const QString &title) {
  for (QAction *action : menu.actions())
    if (AccessibleWords::menuItemName(action->text()) == title)
      return action;
  ADD_FAILURE() << "no item " << title.toStdString();
  return nullptr;
}

class EntryActionsTest : public vantorell::testing::BrowserModelTest {
protected:
  // The menus and type-ahead use state shared by the whole process: the default locale, the opener
  // and the typed prefix. The locale is fixed so that a count reads "1,234" on every machine, and
  // the opener is replaced so that opening a file is written to `opened` and starts no
  // application.
  void SetUp() override {
    m_locale = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EntryActions::setOpener([this](const Entry &entry, bool asPreview) { opened.emplace_back(entry.name, asPreview); });
    openWindow(fixtureWith({"DCIM/Camera/a.jpg", "Documents/notes.txt", "Download/x.jpg", "song.mp3",
                            QString::fromUtf8("\u00C9lan.txt")}));
    // The shared prefix of an earlier test is long over.
    clock.advance(2s);
  }
  // The opener holds a pointer to this test and must be taken out before the test object goes. The
  // locale and the Caps Lock override are put back too, so that later tests do not inherit them.
  void TearDown() override {
    EntryActions::setOpener({});
    KeyFlags::setCapsLockOverride(std::nullopt);
    QLocale::setDefault(m_locale);
    BrowserModelTest::TearDown();
  }
  // The menu comes back as a bare pointer, which the caller owns. An empty list asks for the menu
  // of the empty area.
  std::unique_ptr<QMenu> menuFor(const std::vector<Entry> &entries) {
    return std::unique_ptr<QMenu>(EntryActions::menu(entries, *model));
  }
  // Replaces the selection; an empty list clears it. The names must be in the current listing.
  void select(const QStringList &names) {
    QSet<std::uint64_t> ids;
    for (const QString &name : names)
      ids.insert(listed(name).id());
    model->selection().setIds(ids);
  }
  // Hands the event straight to EntryActions, with no view in between. True means the key was
  // taken, false that it is left for the view to handle.
  bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString()) {
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return EntryActions::key(event, *model);
  }

  vantorell::testing::FakeDialogs dialogs;
  std::vector<std::pair<QString, bool>> opened;

private:
  QLocale m_locale;
};

TEST_F(EntryActionsTest, EmptyAreaMenusFollowTheLocation) {
  EXPECT_EQ(menuTitles(*menuFor({})), (QStringList{"New Folder", "Copy to Phone\u2026", "---", "Refresh",
                                                   "Storage Info", "---", "Back Up Phone\u2026"}));

  model->go(Location::shortcut(Shortcut::photos));
  settle();
  // The month items need groups to act on; without any, the collapse check below could not
  // succeed.
  ASSERT_TRUE(model->rows().groups() && !model->rows().groups()->empty());
  std::unique_ptr<QMenu> photos = menuFor({});
  EXPECT_EQ(menuTitles(*photos), (QStringList{"Collapse All Months", "Expand All Months", "---", "Refresh",
                                              "Show Folders Included\u2026", "---", "Back Up Phone\u2026"}));
  menuItem(*photos, "Collapse All Months")->trigger();
  EXPECT_FALSE(model->arrangement().collapsedGroups().isEmpty());
  menuItem(*photos, "Expand All Months")->trigger();
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty());
  menuItem(*photos, "Back Up Phone\u2026")->trigger();
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::backup);

  // With no phone, the items that need a folder or a storage disappear together with their
  // separators, so no doubled or leading separator is left behind.
  PhoneCenter idle;
  BrowserModel nowhere(idle);
  std::unique_ptr<QMenu> bare(EntryActions::menu({}, nowhere));
  EXPECT_EQ(menuTitles(*bare), (QStringList{"Refresh", "---", "Back Up Phone\u2026"}));
}

// The new folder's name is chosen against the folder it goes into, not the
// one the window listed when the item was chosen, and the folder already
// there keeps its name.
TEST_F(EntryActionsTest, NewFolderInsideMakesAFreshFolderInThatFolder) {
  const std::shared_ptr<PhoneDevice> device = center->phone()->device;
  // Made on the device directly, while the window shows the root. A name picked against the root's
  // listing would be "untitled folder" and collide here.
  const Entry existing = device->mkdir(firstStorage(), QStringLiteral("/DCIM/untitled folder"));
  menuItem(*menuFor({listed("DCIM")}), "New Folder Inside")->trigger();
  settle();
  EXPECT_EQ(model->location(), folder("/DCIM"));
  QStringList names = namesOf(device->list(firstStorage(), QStringLiteral("/DCIM")));
  // Sorted because the order in which the device lists its objects is not what is tested.
  names.sort();
  EXPECT_EQ(names, (QStringList{"Camera", "untitled folder", "untitled folder 2"}));
  const Entry made = listed("untitled folder 2");
  // The new folder is left in renaming and is the sole selection, so the person can type its name
  // at once.
  EXPECT_EQ(model->edits().renaming(), made.id());
  EXPECT_NE(made.handle, existing.handle);
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{made.id()});
}

TEST_F(EntryActionsTest, EntryMenusOfferWhatApplies) {
  const Entry dcim = listed("DCIM");
  const Entry song = listed("song.mp3");
  // A folder offers "New Folder Inside" and no "Preview"; for a file it is the other way round.
  EXPECT_EQ(menuTitles(*menuFor({dcim})),
            (QStringList{"Open", "Copy to Computer\u2026", "Move to\u2026", "Copy to\u2026", "New Folder Inside",
                         "Copy Path", "---", "Rename", "Properties", "---", "Delete"}));
  std::unique_ptr<QMenu> file = menuFor({song});
  EXPECT_EQ(menuTitles(*file),
            (QStringList{"Open", "Preview", "Copy to Computer\u2026", "Move to\u2026", "Copy to\u2026", "Copy Path",
                         "---", "Rename", "Properties", "---", "Delete"}));

  // The same entry 1,234 times: the title counts the list it is given, and a number above 999
  // shows the thousands separator. Items that make sense for one entry, such as Rename and
  // Properties, are absent.
  std::vector<Entry> many(1234, song);
  std::unique_ptr<QMenu> lots = menuFor(many);
  EXPECT_EQ(menuTitles(*lots), (QStringList{"Copy to Computer\u2026", "Move to\u2026", "Copy to\u2026", "Copy Path",
                                            "---", "Delete 1,234 Items"}));
  QAction *remove = menuItem(*lots, "Delete 1,234 Items");
  // The mark sits on the action and the style on the menu. Both are needed for the red words,
  // which the picture below checks.
  EXPECT_TRUE(remove->property(DestructiveMenuStyle::property).toBool());
  EXPECT_TRUE(qobject_cast<DestructiveMenuStyle *>(lots->style()));
  EXPECT_FALSE(menuItem(*lots, "Copy Path")->property(DestructiveMenuStyle::property).toBool());
  // The delete item's words show in red, the others do not.
  lots->adjustSize();
  // Taken after adjustSize(), so that the menu has its full size and the rows their final places.
  const QImage shot = lots->grab().toImage();
  // Row rectangles are in the menu's coordinates, while the picture may have more pixels on a
  // dense screen. Each point is scaled: in a menu 200 wide with a picture of 400, x = 50 reads
  // pixel 100. Red means a strong red channel with both others weak, which leaves out grey and
  // white.
  const auto hasRed = [&](const QRect &row) {
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left(); x <= row.right(); ++x) {
        const QColor pixel = shot.pixelColor(x * shot.width() / lots->width(), y * shot.height() / lots->height());
        if (pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110)
          return true;
      }
    return false;
  };
  EXPECT_TRUE(hasRed(lots->actionGeometry(remove)));
  EXPECT_FALSE(hasRed(lots->actionGeometry(menuItem(*lots, "Copy Path"))));

  // The items run the model's operations with their entries.
  menuItem(*file, "Properties")->trigger();
  EXPECT_EQ(model->sheets().infoEntry(), song);
  menuItem(*file, "Copy to Computer\u2026")->trigger();
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->entries, std::vector<Entry>{song});
  // Choosing Rename only marks the entry as being renamed; the name on the phone stays until one
  // is entered.
  menuItem(*file, "Rename")->trigger();
  EXPECT_EQ(model->edits().renaming(), song.id());
  menuItem(*file, "Open")->trigger();
  // False is the preview flag: "Open" asks for a real opening.
  EXPECT_EQ(opened, (std::vector<std::pair<QString, bool>>{{"song.mp3", false}}));
  std::unique_ptr<QMenu> folderMenu = menuFor({dcim});
  menuItem(*folderMenu, "Open")->trigger();
  settle();
  EXPECT_EQ(model->location(), folder("/DCIM"));
}

TEST_F(EntryActionsTest, WholePhoneSearchOffersTheEnclosingFolder) {
  model->search().searchWhole(true);
  model->arrangement().setQuery("a");
  settle();
  // The search waits for a pause in typing, so the test clock has to pass that delay before
  // results can arrive.
  clock.advance(PhoneSearch::kSearchDelay);
  settle();
  ASSERT_TRUE(model->search().isWholePhoneSearch());
  ASSERT_FALSE(model->rows().entries().empty());
  const Entry a = model->rows().entries().front();
  const QStringList one = menuTitles(*menuFor({a}));
  EXPECT_EQ(one.mid(0, 3), (QStringList{"Show in Folder", "---", "Open"}));
  // Two entries, even the same one twice, get the menu for several, which has no single enclosing
  // folder to show.
  EXPECT_FALSE(menuTitles(*menuFor({a, a})).contains("Show in Folder"));
}

TEST_F(EntryActionsTest, PreviewShowsFilesUpToFiftyMillionBytes) {
  Entry file = listed("song.mp3");
  // The limit itself still counts as small enough. One byte more shows the properties instead, and
  // `opened` stays at one. Only this local copy of the entry is altered.
  file.size = 50'000'000;
  EntryActions::preview(file, *model);
  EXPECT_EQ(opened, (std::vector<std::pair<QString, bool>>{{"song.mp3", true}}));
  EXPECT_FALSE(model->sheets().infoEntry());

  file.size = 50'000'001;
  EntryActions::preview(file, *model);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(model->sheets().infoEntry(), file);

  EntryActions::preview(listed("DCIM"), *model);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(EntryActionsTest, KeysAsATable) {
  struct Case {
    const char *what;
    QStringList selected;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool capsLock;
    bool handled;
  };
  // Taken does not mean that something happens. Space on a folder and Ctrl+Backspace with nothing
  // selected are both taken, yet the checks after the loop find nothing opened and no question
  // asked.
  const std::vector<Case> cases = {
      {"F2 renames the one selected", {"song.mp3"}, Qt::Key_F2, {}, "", false, true},
      {"Shift+F2 does not", {"song.mp3"}, Qt::Key_F2, Qt::ShiftModifier, "", false, false},
      {"F2 with two selected does not", {"song.mp3", "DCIM"}, Qt::Key_F2, {}, "", false, false},
      {"Shift-Return does not open", {"song.mp3"}, Qt::Key_Return, Qt::ShiftModifier, "\r", false, false},
      {"Return with Caps Lock does not open", {"song.mp3"}, Qt::Key_Return, {}, "\r", true, false},
      {"Return with nothing selected is left", {}, Qt::Key_Return, {}, "\r", false, false},
      {"Delete with nothing selected is left", {}, Qt::Key_Delete, {}, "", false, false},
      {"Space with none selected is left", {}, Qt::Key_Space, {}, " ", false, false},
      {"Space on a folder is taken", {"DCIM"}, Qt::Key_Space, {}, " ", false, true},
      {"Ctrl+Backspace with none is taken", {}, Qt::Key_Backspace, Qt::ControlModifier, "\b", false, true},
      {"Ctrl+Down with two is left", {"song.mp3", "DCIM"}, Qt::Key_Down, Qt::ControlModifier, "", false, false},
      {"Down alone is left", {"DCIM"}, Qt::Key_Down, {}, "", false, false},
      {"a letter types ahead", {}, Qt::Key_S, {}, "s", false, true},
      {"a capital letter types ahead", {}, Qt::Key_S, Qt::ShiftModifier, "S", false, true},
      {"a digit types ahead", {}, Qt::Key_4, {}, "4", false, true},
      {"Caps Lock keeps letters out", {}, Qt::Key_S, {}, "S", true, false},
      {"Ctrl keeps letters out", {}, Qt::Key_S, Qt::ControlModifier, "\x13", false, false},
      {"punctuation is left", {}, Qt::Key_Period, {}, ".", false, false},
      {"no text is left", {}, Qt::Key_F7, {}, "", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    select(c.selected);
    // An F2 row leaves an entry in renaming, which would make the following rows look as if they
    // had renamed.
    model->edits().setRenaming(std::nullopt);
    // Set for every row, so the real state of the keyboard cannot change the outcome.
    KeyFlags::setCapsLockOverride(c.capsLock);
    EXPECT_EQ(press(c.key, c.modifiers, c.text), c.handled);
    const bool renamed = model->edits().renaming().has_value();
    EXPECT_EQ(renamed, c.handled && c.key == Qt::Key_F2);
    // Longer than the one second in which letters join, so each typing row starts a new prefix.
    clock.advance(2s);
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(EntryActionsTest, KeysRunTheirCommands) {
  select({"song.mp3"});
  EXPECT_TRUE(press(Qt::Key_Space, {}, " "));
  // Space asks for a preview, hence true; Return in the next test gives false for the same file.
  EXPECT_EQ(opened, (std::vector<std::pair<QString, bool>>{{"song.mp3", true}}));

  select({"DCIM"});
  EXPECT_TRUE(press(Qt::Key_Down, Qt::ControlModifier));
  settle();
  EXPECT_EQ(model->location(), folder("/DCIM"));
  EXPECT_TRUE(press(Qt::Key_Up, Qt::ControlModifier));
  settle();
  EXPECT_EQ(model->location(), folder("/"));
}

// The keys of this desktop's file managers.
TEST_F(EntryActionsTest, DesktopKeysOpenGoUpBackAndForwardRefreshAndDelete) {
  // Return (and the keypad's Enter) opens: a file with its application, a
  // folder by going in.
  select({"song.mp3"});
  EXPECT_TRUE(press(Qt::Key_Return, {}, "\r"));
  EXPECT_EQ(opened, (std::vector<std::pair<QString, bool>>{{"song.mp3", false}}));
  EXPECT_FALSE(model->edits().renaming());
  select({"DCIM"});
  // The keypad's Enter arrives with KeypadModifier set, which must not count as a modifier the way
  // Shift does.
  EXPECT_TRUE(press(Qt::Key_Enter, Qt::KeypadModifier, "\r"));
  settle();
  EXPECT_EQ(model->location(), folder("/DCIM"));

  // Backspace and Alt+Up go to the enclosing folder; Alt+Left and
  // Alt+Right go back and forward.
  EXPECT_TRUE(press(Qt::Key_Backspace, {}, "\b"));
  settle();
  EXPECT_EQ(model->location(), folder("/"));
  // Going up is a step of its own in the history: after "/", "/DCIM" and Backspace to "/", one
  // step back leads to "/DCIM" again.
  EXPECT_TRUE(press(Qt::Key_Left, Qt::AltModifier));
  settle();
  EXPECT_EQ(model->location(), folder("/DCIM"));
  EXPECT_TRUE(press(Qt::Key_Up, Qt::AltModifier));
  settle();
  EXPECT_EQ(model->location(), folder("/"));
  EXPECT_TRUE(press(Qt::Key_Left, Qt::AltModifier));
  settle();
  EXPECT_TRUE(press(Qt::Key_Right, Qt::AltModifier));
  settle();
  EXPECT_EQ(model->location(), folder("/"));

  // Ctrl+H shows and hides hidden files; F5 refreshes.
  const bool hidden = Prefs::showHidden();
  // Ctrl+H carries the same text as Backspace, "\b", so it has to be told apart by its key code.
  // Pressing it twice puts the preference back as it was.
  EXPECT_TRUE(press(Qt::Key_H, Qt::ControlModifier, "\b"));
  EXPECT_EQ(Prefs::showHidden(), !hidden);
  EXPECT_TRUE(press(Qt::Key_H, Qt::ControlModifier, "\b"));
  EXPECT_EQ(Prefs::showHidden(), hidden);
  EXPECT_TRUE(press(Qt::Key_F5));
  settle();

  // Delete asks before deleting.
  select({"song.mp3"});
  EXPECT_TRUE(press(Qt::Key_Delete));
  settle();
  EXPECT_EQ(dialogs.asked.size(), 1u);
}

TEST_F(EntryActionsTest, TypingSelectsByPrefixWithinASecond) {
  for (const char *letter : {"d", "c", "i", "m"}) {
    // Every letter is sent with the key code of A: the text decides what is typed, not the key.
    // The presses are 900 ms apart and 2.7 seconds pass from "d" to "m", so the second is measured
    // from the latest letter, not from the first.
    EXPECT_TRUE(press(Qt::Key_A, {}, QString::fromLatin1(letter)));
    clock.advance(900ms);
  }
  EXPECT_EQ(TypeAhead::shared().typed(), "dcim");
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed("DCIM").id()});

  // A pause over a second starts again; exactly a second does not.
  clock.advance(1001ms);
  EXPECT_TRUE(press(Qt::Key_S, Qt::ShiftModifier, "S"));
  // The capital is stored in lower case, and "dcim" is gone.
  EXPECT_EQ(TypeAhead::shared().typed(), "s");
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed("song.mp3").id()});
  clock.advance(1000ms);
  EXPECT_TRUE(press(Qt::Key_Z, {}, "z"));
  EXPECT_EQ(TypeAhead::shared().typed(), "sz");
  // No match keeps the selection.
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed("song.mp3").id()});

  // Letters beyond ASCII match in any case too.
  clock.advance(2s);
  // A small letter typed against a name that begins with the capital one.
  EXPECT_TRUE(press(Qt::Key_Eacute, {}, QString::fromUtf8("\u00E9")));
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed(QString::fromUtf8("\u00C9lan.txt")).id()});
}

TEST_F(EntryActionsTest, WindowsShareOnePrefix) {
  BrowserModel other(*center);
  other.go(folder("/"));
  settle();
  // The prefix belongs to the process, not to a window: "d" typed in one and "o" in the other make
  // "do", and the selection is made in the window that got the last letter.
  TypeAhead::shared().type("d", *model);
  clock.advance(500ms);
  TypeAhead::shared().type("o", other);
  EXPECT_EQ(TypeAhead::shared().typed(), "do");
  ASSERT_EQ(other.selection().ids().size(), 1);
  bool documents = false;
  // Documents and Download both start with "Do", so either may be the one selected.
  for (const Entry &entry : other.rows().entries())
    if (other.selection().ids().contains(entry.id()))
      documents = entry.name.startsWith("Do");
  EXPECT_TRUE(documents);
}

} // namespace
