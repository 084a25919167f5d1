// The menu bar's commands over one window's model on the simulated phone:
// which items are enabled and present where, their keys as pressed here, and
// what they do, also with no browser window active.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"

#include "model/backup/BackupCenter.h"
#include "model/media/Thumbnails.h"
#include "shell/CommandState.h"
#include "shell/CommandTable.h"
#include "shell/ImportCommand.h"
#include "shell/MenuBuilder.h"
#include "views/design/CommandKeys.h"
#include "views/design/MenuKeys.h"
#include "views/files/EntryActions.h"

#include "support/FakeDialogs.h"
#include "support/FakeStorageInfoAlert.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <future>
#include <map>

using namespace vantorell;

namespace vantorell::testing {
namespace {

// DCIM lists two files and the folder Camera, which gives the tests one file, two files and one
// folder to select. The other two files lie deeper or in Movies, so an import query has to look
// beyond the top of DCIM to find all four.
const QByteArray kMenuFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                R"({"path":"DCIM/a.jpg","size":10},)"
                                R"({"path":"DCIM/b.jpg","size":10},)"
                                R"({"path":"DCIM/Camera/c.jpg","size":10},)"
                                R"({"path":"Movies/clip.mp4","size":10}]})";

// The menus are attached to a plain QMainWindow and reach the browser model only through the
// environment's focused hook. A test usually opens a folder, selects by name, chooses an item with
// trigger(), and checks the model or the lists that the other hooks fill. Setting focused to null
// plays the case without an active browser window, while the menus stay usable.
class MenuCommandsTest : public BrowserModelTest {
protected:
  void SetUp() override {
    // This comes first because the lines below use the model and the center that it sets up.
    openWindow(kMenuFixture);
    focused = model.get();
    thumbnails = std::make_unique<Thumbnails>(*center);
    CommandEnvironment environment;
    // The pointer is read on each call, so a test can take the window away without attaching the
    // menus again.
    environment.focused = [this] { return focused; };
    environment.center = center.get();
    environment.thumbnails = [this]() -> Thumbnails & { return *thumbnails; };
    environment.openWindow = [this](const QString &id) { opened << id; };
    environment.openSettings = [this] { opened << QStringLiteral("settings"); };
    environment.quit = [this] { opened << QStringLiteral("quit"); };
    window = std::make_unique<QMainWindow>();
    state = MenuBuilder::attach(window.get(), environment);
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a window
    // that never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The opener is static and so outlives this fixture. It captures this, which is why TearDown
    // replaces it with an empty one.
    EntryActions::setOpener([this](const Entry &entry, bool asPreview) {
      openedOnComputer.push_back({entry.name, asPreview});
    });
  }
  void TearDown() override {
    // The window goes first, since its items work through hooks that refer to the members released
    // below. The base comes last because the thumbnails were built on its center. The static
    // opener, import query and pending backup sheet are reset in between so that nothing leaks
    // into the next test.
    window.reset();
    focused = nullptr;
    thumbnails.reset();
    EntryActions::setOpener({});
    ImportCommand::setQuery({});
    BackupCenter::shared().setPendingSheet(false);
    BrowserModelTest::TearDown();
  }

  QAction *action(const char *id) {
    // Items are found by object name, so the ids in the tests must match those names exactly. A
    // missing one fails the test but does not stop it, so callers that go on to use the result
    // assert it themselves.
    QAction *found = window->findChild<QAction *>(QString::fromUtf8(id));
    if (!found)
      ADD_FAILURE() << "no item " << id;
    return found;
  }
  // Lets the gathered refresh run.
  void refreshed() {
    settle();
    // The direct call brings the items up to date even when no refresh had been scheduled.
    state->refresh();
  }
  std::uint64_t idOf(const QString &name) const {
    // Only the rows listed now are searched, so the folder must have been opened and settled
    // before. An unknown name records a failure and gives 0.
    for (const Entry &entry : (*model->rows().items()))
      if (entry.name == name)
        return entry.id();
    ADD_FAILURE() << "not listed: " << name.toStdString();
    return 0;
  }
  void select(const QStringList &names) {
    // Names become ids at this moment. The selection therefore survives a later query that hides
    // the rows, which several tests depend on.
    QSet<std::uint64_t> ids;
    for (const QString &name : names)
      ids.insert(idOf(name));
    model->selection().setIds(ids);
  }
  // As a person chooses it: after the items were brought up to date.
  void trigger(const char *id) {
    QAction *item = action(id);
    ASSERT_TRUE(item);
    // A disabled QAction ignores trigger(), so the enabled state has to be current before the item
    // is chosen. The second settle() lets the work that the command started finish before the
    // caller checks it.
    settle();
    item->trigger();
    settle();
  }

  // Not owned: it points at the base's model or is null.
  BrowserModel *focused = nullptr;
  std::unique_ptr<Thumbnails> thumbnails;
  std::unique_ptr<QMainWindow> window;
  CommandState *state = nullptr;
  // Window ids and the words for settings and quit share this list, in the order of the calls.
  QStringList opened;
  // The name of each entry opened, with true when it was opened as a preview.
  std::vector<std::pair<QString, bool>> openedOnComputer;
  FakeDialogs dialogs;
  FakeStorageInfoAlert storageAlerts;
};

TEST_F(MenuCommandsTest, TheMenusHoldTheirItemsInOrderWithTheKeysOfThisDesktop) {
  QStringList menus;
  for (QAction *menu : window->menuBar()->actions())
    menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&View", "&Go", "&Window", "&Help"}));

  QStringList go;
  // Go is the third menu, as the check above has just established.
  for (QAction *item : window->menuBar()->actions()[2]->menu()->actions())
    go << (item->isSeparator() ? QStringLiteral("—") : item->iconText()); // as shown
  EXPECT_EQ(go, (QStringList{"Back", "Forward", "Parent Folder", "—", "Photos & Videos", "Screenshots", "Downloads",
                             "Documents"}));

  // The key each item shows is this desktop's (the file managers' Return,
  // Delete, F2, Space, Alt+arrows, F5, Alt+Return); keys the file views
  // handle themselves are shown after a tab and not bound on the window.
  const struct {
    const char *id;
    const char *title;
    // The key a person sees, which may differ from the bound ones: Open shows Return but binds
    // Ctrl+O. An empty string means that no key is shown.
    const char *shown;
    // The order matters, because the first sequence is the one shown when the text carries no key
    // of its own.
    QList<QKeySequence> bound;
  } menuKeyCases[] = {
      {"newWindow", "New Window", "Ctrl+N", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {"newFolder", "New Folder", "Ctrl+Shift+N", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
      {"open", "Open", "Return", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
      {"preview", "Preview", "Space", {QKeySequence(Qt::CTRL | Qt::Key_Y)}},
      {"showInFolder", "Show in Folder", "", {}},
      {"copyToComputer", "Copy to Computer…", "Ctrl+Shift+S", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}},
      {"copyToPhone", "Copy to Phone…", "Ctrl+Alt+Shift+S", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S)}},
      {"import", "Import New Photos and Videos…", "Ctrl+Shift+I", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)}},
      {"getInfo",
       "Properties",
       "Alt+Return",
       {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_I)}},
      {"rename", "Rename", "F2", {}},
      {"copyPath", "Copy Path", "Ctrl+Alt+C", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)}},
      {"delete", "Delete from Phone…", "Del", {QKeySequence(Qt::CTRL | Qt::Key_Backspace)}},
      {"disconnect", "Disconnect", "Ctrl+E", {QKeySequence(Qt::CTRL | Qt::Key_E)}},
      {"settings", "Settings…", "Ctrl+,", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}},
      {"quit", "Quit", "Ctrl+Q", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
      {"asIcons", "Icons", "Ctrl+1", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
      {"asList", "List", "Ctrl+2", {QKeySequence(Qt::CTRL | Qt::Key_2)}},
      {"asColumns", "Columns", "Ctrl+3", {QKeySequence(Qt::CTRL | Qt::Key_3)}},
      {"biggerTiles",
       "Bigger Tiles",
       "Ctrl++",
       {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
      {"smallerTiles", "Smaller Tiles", "Ctrl+-", {QKeySequence(QKeySequence::ZoomOut)}},
      {"refresh", "Refresh", "F5", {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}},
      {"refreshWholePhone", "Refresh Whole Phone", "Ctrl+Shift+R", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
      {"back",
       "Back",
       "Alt+Left",
       {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}},
      {"forward",
       "Forward",
       "Alt+Right",
       {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}},
      {"enclosingFolder",
       "Parent Folder",
       "Alt+Up",
       {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Up)}},
      // Ctrl+Alt+T opens a terminal on common desktops.
      {"transfers", "Transfers", "Ctrl+Shift+T", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}},
      // F1 opens Help, as everywhere on this desktop.
      {"help", "Vantorell Help", "F1", {QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)}},
      {"about", "About Vantorell", "", {}},
  };
  for (const auto &c : menuKeyCases) {
    SCOPED_TRACE(c.id);
    QAction *item = action(c.id);
    ASSERT_TRUE(item);
    // As the menu shows it: the text before a tab, the key after it or else
    // the first bound key.
    const QString text = item->text();
    // For "Rename", a tab and "F2" the tab is at 6, so left(6) gives the title and mid(7) the key.
    // Without a tab indexOf() gives -1, and left(-1) returns the whole text.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    EXPECT_EQ(text.left(tab), QString::fromUtf8(c.title));
    const QString shown = tab >= 0 ? text.mid(tab + 1) : item->shortcut().toString(QKeySequence::NativeText);
    EXPECT_EQ(shown, QString::fromUtf8(c.shown));
    EXPECT_EQ(item->shortcuts(), c.bound);
    if (!c.bound.isEmpty()) {
      EXPECT_EQ(item->shortcutContext(), Qt::WindowShortcut);
    }
    // The keyboard pane and Help list the same key first.
    if (*c.shown) {
      // Only the start is compared, since the listed text may go on with further keys for the same
      // command.
      EXPECT_TRUE(CommandKeys::text(QString::fromUtf8(c.id)).startsWith(QString::fromUtf8(c.shown)));
    }
    // Only the three views are checked items, one choice.
    EXPECT_EQ(item->isCheckable(), QString::fromUtf8(c.id).startsWith(QStringLiteral("as")));
  }
}

// Every menu, as it shows: each shown item has a letter to choose it by,
// and no two items of one menu have the same.
TEST_F(MenuCommandsTest, EveryMenuGivesEachItemALetterOfItsOwn) {
  // This folder holds what all four context menus below need: a folder, a file and a second file.
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  std::vector<std::pair<QString, QMenu *>> menus;
  for (QAction *item : window->menuBar()->actions())
    menus.emplace_back(item->text(), item->menu());
  // These keep the context menus alive through the loop below and delete them at the end of the
  // test, while their parent window still exists. The menus of the menu bar are not owned here.
  std::vector<std::unique_ptr<QMenu>> owned;
  const struct {
    const char *what;
    QStringList selected;
  } contextCases[] = {{"the folder", {}}, {"a file", {"a.jpg"}}, {"a folder", {"Camera"}}, {"two", {"a.jpg", "b.jpg"}}};
  for (const auto &c : contextCases) {
    // An empty selection leaves this empty, which asks for the menu of the folder itself.
    std::vector<Entry> entries;
    for (const Entry &entry : (*model->rows().items()))
      if (c.selected.contains(entry.name))
        entries.push_back(entry);
    owned.emplace_back(EntryActions::menu(entries, *model, window.get()));
    menus.emplace_back(QString::fromUtf8(c.what), owned.back().get());
  }
  for (const auto &[what, menu] : menus) {
    SCOPED_TRACE(what.toStdString());
    // popup() returns at once, where exec() would block. The letters are read while the menu is
    // open, so that anything prepared when it shows is included.
    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QSet<QChar> letters;
    for (QAction *item : menu->actions()) {
      // A hidden item may share a letter with a shown one, as nobody can choose it.
      if (item->isSeparator() || !item->isVisible())
        continue;
      const QChar letter = MenuKeys::mnemonicOf(item->text());
      EXPECT_FALSE(letter.isNull()) << item->text().toStdString();
      EXPECT_FALSE(letters.contains(letter)) << item->text().toStdString();
      letters.insert(letter);
    }
    EXPECT_FALSE(letters.isEmpty());
    menu->close();
    // Each menu must be gone before the next one opens, so that two popups never overlap.
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
  }
}

// Where each item is enabled (E), disabled (D) or absent (A).
TEST_F(MenuCommandsTest, TheMenuMatrix) {
  const std::uint32_t storage = firstStorage();
  const struct {
    // The rows run in order on the same window, and each starts from what the one before left
    // behind. The row with one file needs the /DCIM of the row above it, and the row whose search
    // hides the two needs their selection. Moving or removing a row can therefore change the
    // result of later ones.
    const char *where;
    std::function<void()> setUp;
    // The expected letter for each item id. A row lists just the items that matter there, so an id
    // left out is not checked.
    std::map<std::string, char> items;
  } matrixCases[] = {
      {"no browser window",
       // Only what acts without a window is on: nothing is on that would do nothing.
       [&] { focused = nullptr; },
       {{"newFolder", 'D'},
        {"open", 'D'},
        {"preview", 'D'},
        {"showInFolder", 'A'},
        {"copyToComputer", 'D'},
        {"copyToPhone", 'D'},
        {"import", 'D'},
        {"backUp", 'E'},
        {"getInfo", 'D'},
        {"rename", 'D'},
        {"copyPath", 'D'},
        {"delete", 'D'},
        {"disconnect", 'E'},
        {"asList", 'D'},
        {"biggerTiles", 'D'},
        {"collapseMonths", 'D'},
        {"expandMonths", 'D'},
        {"refresh", 'D'},
        {"refreshWholePhone", 'E'},
        {"back", 'D'},
        {"forward", 'D'},
        {"enclosingFolder", 'D'},
        {"goPhotos", 'D'},
        {"goDocuments", 'D'},
        {"transfers", 'E'},
        {"help", 'E'},
        {"settings", 'E'},
        {"quit", 'E'}}},
      {"the root",
       [&] {
         // The row before took the model away, and all later rows need it back.
         focused = model.get();
         model->go(Location::folder(storage, QStringLiteral("/")));
       },
       {{"newFolder", 'E'},
        {"copyToPhone", 'E'},
        {"open", 'D'},
        {"copyToComputer", 'D'},
        {"getInfo", 'E'},
        {"enclosingFolder", 'D'},
        {"collapseMonths", 'D'},
        {"showInFolder", 'A'},
        {"back", 'D'}}},
      {"/DCIM, nothing selected",
       [&] { model->go(Location::folder(storage, QStringLiteral("/DCIM"))); },
       {{"enclosingFolder", 'E'},
        {"back", 'E'},
        {"forward", 'D'},
        {"getInfo", 'E'},
        {"open", 'D'},
        {"rename", 'D'},
        {"copyPath", 'D'},
        {"delete", 'D'},
        {"preview", 'D'}}},
      {"/DCIM, one file",
       [&] { select({"a.jpg"}); },
       {{"open", 'E'},
        {"preview", 'E'},
        {"copyToComputer", 'E'},
        {"getInfo", 'E'},
        {"rename", 'E'},
        {"copyPath", 'E'},
        {"delete", 'E'},
        {"showInFolder", 'A'}}},
      {"/DCIM, one folder", [&] { select({"Camera"}); }, {{"open", 'E'}, {"preview", 'D'}, {"getInfo", 'E'}}},
      {"/DCIM, two",
       [&] {
         select({"a.jpg", "b.jpg"});
       },
       {{"open", 'D'}, {"getInfo", 'D'}, {"rename", 'D'}, {"preview", 'E'}, {"copyToComputer", 'E'}, {"delete", 'E'}}},
      {"/DCIM, a search that hides the two",
       [&] { model->arrangement().setQuery(QStringLiteral("zzz")); },
       {{"copyToComputer", 'D'}, {"delete", 'D'}, {"open", 'D'}}},
      {"Photos & Videos",
       // New Folder is on: it makes a folder, or says why it makes none.
       [&] { model->go(Location::shortcut(Shortcut::photos)); },
       {{"newFolder", 'E'},
        {"copyToPhone", 'D'},
        {"collapseMonths", 'E'},
        {"expandMonths", 'E'},
        {"enclosingFolder", 'D'},
        {"getInfo", 'E'},
        {"back", 'E'},
        {"copyToComputer", 'D'}}},
      {"whole-phone search, blank query",
       [&] {
         model->go(Location::folder(storage, QStringLiteral("/DCIM")));
         settle();
         model->search().searchWhole(true);
         // Three spaces do not count as a search, so Show in Folder stays absent. With a real
         // query, in the next row, it is present but disabled until a result is selected.
         model->arrangement().setQuery(QStringLiteral("   "));
       },
       {{"showInFolder", 'A'}}},
      {"whole-phone search, a query, nothing selected",
       [&] {
         model->arrangement().setQuery(QStringLiteral("a.jpg"));
         settle(); // the search starts, and waits for the clock
         // The results are handed in directly, copied from the rows listed now, so the next row
         // can select a.jpg without the search itself having run.
         BrowserModelAccess::setWholeResults(*model,
                                             {(*model->rows().items()).begin(), (*model->rows().items()).end()});
       },
       {{"showInFolder", 'D'}}},
      {"whole-phone search, one result selected", [&] { select({"a.jpg"}); }, {{"showInFolder", 'E'}}},
      {"the phone closed",
       [&] {
         model->search().searchWhole(false);
         center->disconnect();
       },
       {{"import", 'D'}, {"disconnect", 'D'}, {"goPhotos", 'D'}, {"goScreenshots", 'D'}, {"backUp", 'E'}}},
  };
  for (const auto &c : matrixCases) {
    SCOPED_TRACE(c.where);
    c.setUp();
    settle();
    // Changing the focused pointer sends no signal, so the state has to be told to look at it
    // again.
    state->refocus();
    for (const auto &[id, expected] : c.items) {
      QAction *item = action(id.c_str());
      ASSERT_TRUE(item) << id;
      // Visibility is tested first, so a hidden item counts as absent whatever its enabled state
      // says.
      const char actual = !item->isVisible() ? 'A' : item->isEnabled() ? 'E' : 'D';
      EXPECT_EQ(actual, expected) << id;
    }
  }
}

TEST_F(MenuCommandsTest, PreviewShowsFilesUpTo50MillionBytesAndTheInfoOfLargerOnes) {
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  std::vector<Entry> entries = (*model->rows().items());
  // The files of the simulated phone have 10 bytes, so the sizes are replaced in a copy of the
  // rows. a.jpg gets exactly the limit and the others one byte more, which pins the limit as
  // inclusive.
  for (Entry &entry : entries)
    entry.size = entry.name == QStringLiteral("a.jpg") ? 50'000'000 : 50'000'001;
  BrowserModelAccess::setEntries(*model, entries);

  select({"a.jpg"});
  trigger("preview");
  EXPECT_EQ(openedOnComputer, (std::vector<std::pair<QString, bool>>{{"a.jpg", true}}));
  EXPECT_FALSE(model->sheets().infoEntry());

  select({"b.jpg"});
  trigger("preview");
  // The count is still the one from a.jpg: the larger file was not opened, and its information is
  // shown instead.
  EXPECT_EQ(openedOnComputer.size(), 1u);
  ASSERT_TRUE(model->sheets().infoEntry());
  EXPECT_EQ(model->sheets().infoEntry()->name, QStringLiteral("b.jpg"));
}

// The three views are one choice: the window's current view is checked,
// whether it changed through the menu or elsewhere; without a window none is.
TEST_F(MenuCommandsTest, TheViewMenuChecksTheCurrentView) {
  const char *ids[] = {"asIcons", "asList", "asColumns"};
  // Collecting all checked ids lets one comparison show both which view is marked and that no
  // second one is.
  auto checked = [&] {
    QStringList marked;
    for (const char *id : ids)
      if (QAction *item = action(id); item && item->isChecked())
        marked << QString::fromUtf8(id);
    return marked;
  };
  refreshed();
  for (const char *id : ids)
    EXPECT_TRUE(action(id)->isCheckable()) << id;
  EXPECT_EQ(checked(), QStringList{"asIcons"});
  trigger("asColumns");
  refreshed();
  EXPECT_EQ(checked(), QStringList{"asColumns"});
  // Choosing the checked one again keeps it checked.
  trigger("asColumns");
  refreshed();
  // A checked item outside an exclusive group would lose its mark when triggered, so this guards
  // the three items acting as one choice.
  EXPECT_EQ(checked(), QStringList{"asColumns"});
  // This changes the view on the model and not through the menu, so the mark has to follow the
  // model.
  model->setViewMode(ViewMode::list);
  refreshed();
  EXPECT_EQ(checked(), QStringList{"asList"});
  focused = nullptr;
  state->refocus();
  refreshed();
  EXPECT_TRUE(checked().isEmpty());
}

TEST_F(MenuCommandsTest, TilesStepBy16AndStayWithin80And200) {
  model->setTileSize(112);
  for (int i = 0; i < 3; ++i)
    trigger("biggerTiles");
  // Three steps of 16 lead from 112 to 160, and the size is stored in the preferences as well.
  EXPECT_EQ(model->tileSize(), 160);
  EXPECT_EQ(Prefs::tileSize(), 160);
  for (int i = 0; i < 8; ++i)
    trigger("smallerTiles");
  // Eight steps down from 160 would reach 32. The size arrives at 80 after five, and the last
  // three leave it there.
  EXPECT_EQ(model->tileSize(), 80);
  EXPECT_EQ(Prefs::tileSize(), 80);
  model->setTileSize(190);
  trigger("biggerTiles");
  // 190 and 16 make 206, which is cut to 200 and not refused.
  EXPECT_EQ(model->tileSize(), 200);

  // Ctrl+= (the unshifted Ctrl++) makes the tiles bigger too.
  EXPECT_TRUE(action("biggerTiles")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));

  // Without a model the view items do nothing.
  focused = nullptr;
  trigger("smallerTiles");
  trigger("asColumns");
  // The model still exists and is only no longer focused, so it can show that neither command
  // reached it.
  EXPECT_EQ(model->tileSize(), 200);
  EXPECT_EQ(model->viewMode(), ViewMode::icons);
}

TEST_F(MenuCommandsTest, ImportAsksTheOpenPhoneWithTheFourFoldersAndOpensTheSheet) {
  // The simulated phone's own answer.
  trigger("import");
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::importNew);
  QStringList names;
  for (const Entry &entry : model->sheets().sheet()->entries)
    names << entry.name;
  // The order of the answer is not part of this test.
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.jpg", "b.jpg", "c.jpg", "clip.mp4"}));
  model->sheets().setSheet(std::nullopt);

  // What is asked, exactly; an empty answer still opens the sheet.
  QString options;
  QString stateFile;
  // The replacement records both arguments and returns no entries, so the exact request can be
  // compared and the empty answer tested together. It stays in place until TearDown.
  ImportCommand::setQuery([&](PhoneDevice &, const QString &file, const QString &given) {
    options = given;
    stateFile = file;
    return std::vector<Entry>{};
  });
  trigger("import");
  EXPECT_EQ(options, QStringLiteral(R"({"folders":["DCIM","Pictures","Movies","Screenshots"]})"));
  EXPECT_EQ(stateFile, QDir(AppPaths::data()).filePath(QStringLiteral("imports.json")));
  EXPECT_EQ(model->sheets().sheet(), BrowserSheet::importNew({}));
  EXPECT_TRUE(toasts.posted.empty());

  // Without a model nothing is asked.
  model->sheets().setSheet(std::nullopt);
  // Cleared so that a further question would show up as text here.
  options.clear();
  focused = nullptr;
  trigger("import");
  EXPECT_TRUE(options.isEmpty());
}

TEST_F(MenuCommandsTest, AFailedImportQueryOpensNoSheetAndSaysWhy) {
  ImportCommand::setQuery([](PhoneDevice &, const QString &, const QString &) -> std::vector<Entry> {
    // The error is thrown from inside the query, and its message must come back as the second half
    // of the toast's title.
    throw PhoneError(9, QStringLiteral("io"), QStringLiteral("The phone stopped answering."));
  });
  trigger("import");
  EXPECT_FALSE(model->sheets().sheet());
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title,
            QStringLiteral("Couldn't look for new photos and videos: The phone stopped answering."));
  EXPECT_EQ(toasts.posted[0].symbol, QStringLiteral("exclamationmark.triangle.fill"));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
}

TEST_F(MenuCommandsTest, AnImportAnswerForAPhoneNoLongerOpenOpensNoSheet) {
  // The question waits until the phone has gone; it is let go however the
  // test ends.
  struct HeldAnswer {
    std::promise<void> answer;
    // It has to follow the promise, because members are initialised in the order of their
    // declaration.
    std::shared_future<void> answered = answer.get_future().share();
    // Atomic because the query blocks while the test goes on, so the two run on different threads.
    std::atomic<bool> asked = false;
    bool given = false;
    void give() {
      // A second set_value() on a promise throws. The flag lets both the test and the guard below
      // call give().
      if (!std::exchange(given, true))
        answer.set_value();
    }
  };
  // Shared with the query, so the promise and its future live as long as anyone may still wait on
  // them.
  auto held = std::make_shared<HeldAnswer>();
  const struct GiveOnExit {
    std::shared_ptr<HeldAnswer> held;
    // A failed ASSERT leaves the test early. Without this the query would go on waiting for an
    // answer that never comes.
    ~GiveOnExit() { held->give(); }
  } giveOnExit{held};
  ImportCommand::setQuery([held](PhoneDevice &, const QString &, const QString &) {
    held->asked = true;
    held->answered.wait();
    // The answer is not empty, so a sheet would have something to show if it were wrongly
    // accepted.
    Entry stale;
    stale.name = QStringLiteral("a.jpg");
    return std::vector<Entry>{stale};
  });
  settle();
  action("import")->trigger(); // settle() would wait for the held question
  // The phone may be disconnected only once the question is under way, or the late answer would
  // not be tested.
  ASSERT_TRUE(waitUntil([&] { return held->asked.load(); }));
  center->disconnect();
  held->give();
  settle();
  EXPECT_FALSE(model->sheets().sheet());
  // The late answer is dropped silently, unlike a failed query, which posts a toast.
  EXPECT_TRUE(toasts.posted.empty());
}

TEST_F(MenuCommandsTest, CopyPathWithOnlyHiddenEntriesSelectedKeepsTheClipboard) {
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("kept"));
  select({"a.jpg"});
  model->arrangement().setQuery(QStringLiteral("b.jpg")); // hides a.jpg, still selected
  settle();
  state->refresh();
  // The hidden entry is still selected, so Copy Path stays enabled here, whereas Copy to Computer
  // and Delete are disabled in the same situation in the matrix.
  EXPECT_TRUE(action("copyPath")->isEnabled());
  trigger("copyPath");
  // With no visible entry to copy the clipboard must be left alone and not emptied.
  EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));

  model->arrangement().setQuery(QString());
  settle();
  trigger("copyPath");
  // Clearing the query brought a.jpg back with its selection intact, so nothing has to be selected
  // again.
  EXPECT_EQ(clipboard->text(), model->edits().pathLines(model->selection().selectedEntries()));
  EXPECT_NE(clipboard->text(), QStringLiteral("kept"));
}

TEST_F(MenuCommandsTest, RefreshWholePhoneWithoutAWindowForgetsThumbnailsAndRaisesTheRevision) {
  focused = nullptr;
  // The spy counts only what is emitted after it was made, so it comes before the command.
  QSignalSpy cleared(thumbnails.get(), &Thumbnails::imagesCleared);
  const std::int64_t revision = center->revision();
  trigger("refreshWholePhone");
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_EQ(center->revision(), revision + 1);
}

TEST_F(MenuCommandsTest, TransfersBackUpHelpAndTheWindowItems) {
  trigger("transfers");
  EXPECT_TRUE(model->showTransfers());
  trigger("transfers");
  EXPECT_FALSE(model->showTransfers());
  trigger("backUp");
  EXPECT_EQ(model->sheets().sheet(), BrowserSheet::backup());
  // With a window the sheet opens there directly. Without one, further down, it stays pending in
  // the BackupCenter and a browser window is asked for.
  EXPECT_FALSE(BackupCenter::shared().pendingSheet());
  EXPECT_TRUE(opened.isEmpty());

  focused = nullptr;
  trigger("transfers");
  EXPECT_FALSE(model->showTransfers());
  trigger("backUp");
  EXPECT_TRUE(BackupCenter::shared().pendingSheet());
  trigger("help");
  trigger("newWindow");
  trigger("settings");
  trigger("quit");
  // The first "browser" comes from Back Up without a window, the second from New Window.
  EXPECT_EQ(opened, (QStringList{"transfers", "browser", "help", "browser", "settings", "quit"}));
}

TEST_F(MenuCommandsTest, TheWindowMenuListsTheOpenWindowsAndBringsOneForward) {
  // An ampersand in menu text normally marks a letter. This title shows that it is kept as a plain
  // character in the list.
  window->setWindowTitle(QStringLiteral("Ana & Bob's phone"));
  window->show();
  QWidget other;
  other.setWindowTitle(QStringLiteral("Transfers"));
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

  QMenu *menu = window->menuBar()->actions()[3]->menu();
  // Emitting the signal builds the list without opening the menu.
  Q_EMIT menu->aboutToShow();
  QStringList listed;
  QStringList marked;
  QAction *ana = nullptr;
  for (QAction *item : menu->actions())
    if (item->property("vantorellWindowListItem").toBool() && !item->isSeparator()) {
      // The property tells the listed windows from the fixed items of the same menu.
      listed << item->iconText();
      // Only the current window carries a mark; the others show no empty box.
      if (item->isCheckable())
        marked << item->iconText();
      EXPECT_EQ(item->isCheckable(), item->isChecked()) << item->iconText().toStdString();
      if (item->iconText() == QStringLiteral("Ana & Bob's phone"))
        ana = item;
    }
  EXPECT_TRUE(listed.contains(QStringLiteral("Transfers")));
  EXPECT_EQ(marked, QStringList{QStringLiteral("Transfers")});
  ASSERT_TRUE(ana);
  // The item is used before the list is made again below, and not after.
  ana->trigger();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));

  // Shown again, the list is made afresh: a closed window is gone.
  other.close();
  Q_EMIT menu->aboutToShow();
  for (QAction *item : menu->actions())
    EXPECT_FALSE(item->property("vantorellWindowListItem").toBool() && item->iconText() == QStringLiteral("Transfers"));
}

TEST_F(MenuCommandsTest, NavigationGetInfoRenameAndDisconnect) {
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  trigger("getInfo"); // nothing selected: the storage's information, once the menu is done
  settle();
  EXPECT_EQ(storageAlerts.shown.size(), 1u);
  select({"Camera"});
  trigger("open");
  EXPECT_EQ(model->location(), folder(QStringLiteral("/DCIM/Camera")));
  trigger("enclosingFolder");
  EXPECT_EQ(model->location(), folder(QStringLiteral("/DCIM")));
  trigger("back");
  // Going to the parent folder is a new step in the history and not a step back, so Back returns
  // to Camera and Forward to /DCIM.
  EXPECT_EQ(model->location(), folder(QStringLiteral("/DCIM/Camera")));
  trigger("forward");
  EXPECT_EQ(model->location(), folder(QStringLiteral("/DCIM")));
  select({"a.jpg"});
  trigger("rename");
  EXPECT_EQ(model->edits().renaming(), idOf(QStringLiteral("a.jpg")));
  trigger("getInfo");
  // With an entry selected, Properties opens the sheet for it in place of the storage's alert.
  ASSERT_TRUE(model->sheets().infoEntry());
  EXPECT_EQ(model->sheets().infoEntry()->name, QStringLiteral("a.jpg"));
  trigger("goDownloads");
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::downloads));
  focused = nullptr; // needs no model
  trigger("disconnect");
  EXPECT_TRUE(center->state().is(PhoneState::Kind::closed));
}

TEST_F(MenuCommandsTest, TheUpdatersItemGoesJustBeforeSettings) {
  // The hook is static and takes effect when menus are attached, so it is set before attach() and
  // emptied straight after it to keep the item out of later windows.
  MenuBuilder::setUpdateCommands([](QObject *parent) {
    auto *item = new QAction(QStringLiteral("Check for Updates…"), parent);
    item->setObjectName(QStringLiteral("checkForUpdates"));
    return item;
  });
  QMainWindow other;
  CommandEnvironment environment;
  environment.center = center.get();
  environment.focused = [] { return nullptr; };
  MenuBuilder::attach(&other, environment);
  MenuBuilder::setUpdateCommands({});
  const QList<QAction *> items = other.menuBar()->actions().front()->menu()->actions();
  // It stays -1 if the item is not found, and the assertion below then stops the test before the
  // list is indexed.
  qsizetype settings = -1;
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i]->objectName() == QStringLiteral("settings"))
      settings = i;
  ASSERT_GT(settings, 0);
  EXPECT_EQ(items[settings - 1]->text(), QStringLiteral("Check for Updates…"));
  EXPECT_TRUE(items[settings - 2]->isSeparator());

  // Without the hook there is none.
  QMainWindow plain;
  MenuBuilder::attach(&plain, environment);
  EXPECT_FALSE(plain.findChild<QAction *>(QStringLiteral("checkForUpdates")));
}

} // namespace
} // namespace vantorell::testing
