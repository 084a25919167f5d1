// The menu bar of real windows: shortcuts fire with the menus closed and only
// while their item is enabled, text fields keep their own editing keys, and a
// window without a model follows the no-model rules.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "views/browser/BrowserWindowSupport.h"

#include "shell/CommandState.h"
#include "shell/MenuBuilder.h"
#include "views/QtDialogs.h"
#include "views/files/RenameField.h"
#include "views/help/HelpWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>

#include "support/FakeFileOpener.h"

#include <algorithm>
#include <functional>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class MenuShortcutsTest : public BrowserWindowTest {
protected:
  BrowserWindow *activeWindow() {
    BrowserWindow *window = openWindow();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
      ADD_FAILURE() << "the window did not become active";
    settle();
    return window;
  }
};

TEST_F(MenuShortcutsTest, ShortcutsFireWithTheMenusClosedWhileTheirItemIsEnabled) {
  startReady(kWindowFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  const std::uint32_t storage = model.location()->storage();
  model.go(Location::folder(storage, QStringLiteral("/DCIM/Camera")));
  settle();
  QWidget *view = window->content()->fileView();
  ASSERT_TRUE(view);
  view->setFocus();

  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
  settle();
  EXPECT_EQ(model.location(), Location::folder(storage, QStringLiteral("/DCIM")));
  // Back and Forward: one action each has the key (a second would make it
  // ambiguous, and neither would run).
  QTest::keyClick(window->content()->fileView(), Qt::Key_BracketLeft, Qt::ControlModifier);
  settle();
  EXPECT_EQ(model.location(), Location::folder(storage, QStringLiteral("/DCIM/Camera")));
  QTest::keyClick(window->content()->fileView(), Qt::Key_BracketRight, Qt::ControlModifier);
  settle();
  EXPECT_EQ(model.location(), Location::folder(storage, QStringLiteral("/DCIM")));
  QTest::keyClick(window->content()->fileView(), Qt::Key_2, Qt::ControlModifier);
  settle();
  EXPECT_EQ(model.viewMode(), ViewMode::list);
  QTest::keyClick(window->content()->fileView(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_TRUE(model.showTransfers());
  model.setShowTransfers(false);

  // At a storage's root "Parent Folder" is off, and so is its key.
  model.go(Location::folder(storage, QStringLiteral("/")));
  settle();
  auto *up = window->findChild<QAction *>(QStringLiteral("enclosingFolder"));
  ASSERT_TRUE(up);
  EXPECT_FALSE(up->isEnabled());
  QTest::keyClick(window->content()->fileView(), Qt::Key_Up, Qt::ControlModifier);
  settle();
  EXPECT_EQ(model.location(), Location::folder(storage, QStringLiteral("/")));
}

// Ctrl+Shift+N wherever the window shows a place: a new folder in the one
// folder a shortcut's files come from, named by what is typed next; where
// none can be made, a question says why and takes the keys that follow, so
// the name typed for the folder never reaches the files and Return opens
// none of them.
TEST_F(MenuShortcutsTest, NewFolderInEachPlaceMakesOneOrSaysWhyAndTheNameTypedOpensNothing) {
  static const QByteArray fixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                    R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
                                    R"({"path":"Pictures/IMG_0002.png","size":10},)"
                                    R"({"path":"Download/IMG_0003.pdf","size":10},)"
                                    R"({"path":"Documents/IMG_0004.txt","size":10}]})";
  startReady(fixture);
  QtDialogs asking;
  Dialogs::setShared(&asking);
  auto answered = qScopeGuard([this] { Dialogs::setShared(&dialogs); });
  FakeFileOpener opener;
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  const std::uint32_t storage = model.location()->storage();
  struct Place {
    const char *where;
    std::function<void()> go;
    QString said;       // the question's words, or
    QString madeInside; // the folder the new one is made in
  };
  const std::vector<Place> places = {
      {"Photos & Videos",
       [&] { model.go(Location::shortcut(Shortcut::photos)); },
       QStringLiteral("Can't make a new folder in “Photos & Videos”"),
       {}},
      {"Screenshots",
       [&] { model.go(Location::shortcut(Shortcut::screenshots)); },
       QStringLiteral("Can't make a new folder in “Screenshots”"),
       {}},
      {"a whole-phone search",
       [&] {
         model.go(Location::folder(storage, QStringLiteral("/Documents")));
         model.arrangement().setQuery(QStringLiteral("IMG"));
         model.search().searchWhole(true);
       },
       QStringLiteral("Can't make a new folder in the results of a search"),
       {}},
      {"Downloads", [&] { model.go(Location::shortcut(Shortcut::downloads)); }, {}, QStringLiteral("/Download")},
      {"Documents", [&] { model.go(Location::shortcut(Shortcut::documents)); }, {}, QStringLiteral("/Documents")},
  };
  for (const Place &place : places) {
    SCOPED_TRACE(place.where);
    model.search().searchWhole(false);
    model.arrangement().setQuery(QString());
    place.go();
    settle();
    ASSERT_TRUE(waitUntil([&] { return !model.listing().loading(); }));
    QWidget *files = window->content()->fileView();
    files->setFocus();
    const QSet<std::uint64_t> selected = model.selection().ids();
    const std::optional<Location> before = model.location();

    QTest::keyClick(files, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    if (!place.said.isEmpty()) {
      ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 5000))
          << "nothing said";
      auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      EXPECT_EQ(question->text(), place.said);
      // The window manager gives it the keys; what a person types next, and
      // Return, go there.
      QApplication::setActiveWindow(question);
      ASSERT_EQ(QApplication::activeWindow(), question);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("IMG"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }));
      settle();
      EXPECT_EQ(model.location(), before);
      EXPECT_EQ(model.selection().ids(), selected);
      EXPECT_TRUE(opener.opened.isEmpty());
      continue;
    }
    // The folder is made where the shortcut's files are, its name open for
    // what is typed next.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RenameField *>(QApplication::focusWidget()) != nullptr; }));
    EXPECT_EQ(model.location(), Location::folder(storage, place.madeInside));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Trip"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
      const auto &shown = model.rows().entries();
      return std::any_of(shown.begin(), shown.end(),
                         [](const Entry &entry) { return entry.isFolder && entry.name == QStringLiteral("Trip"); });
    }));
    EXPECT_TRUE(opener.opened.isEmpty());
  }
}

TEST_F(MenuShortcutsTest, CtrlBackspaceInTheSearchOrARenameFieldEditsTextAndDeletesNothing) {
  startReady(kWindowFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  model.go(Location::folder(model.location()->storage(), QStringLiteral("/Documents")));
  settle();
  const Entry notes = listed(model, QStringLiteral("notes.txt"));
  model.selection().setIds({notes.id()});
  settle();
  auto *remove = window->findChild<QAction *>(QStringLiteral("delete"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE(remove->isEnabled());

  // The search field: the word before the cursor goes; the query still
  // shows the selected file, so a delete would have had something to ask
  // about.
  QLineEdit *search = window->searchField();
  search->setFocus();
  search->setText(QStringLiteral("notes xyz"));
  search->end(false);
  QTest::keyClick(search, Qt::Key_Backspace, Qt::ControlModifier);
  settle();
  EXPECT_EQ(search->text(), QStringLiteral("notes "));
  EXPECT_EQ(model.selection().selectedEntries().size(), 1u);
  EXPECT_TRUE(dialogs.asked.empty());

  // The rename field.
  model.edits().startRename(notes);
  settle();
  auto *field = window->findChild<RenameField *>();
  ASSERT_TRUE(field);
  field->setFocus();
  field->end(false);
  const QString before = field->text();
  QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
  settle();
  EXPECT_NE(field->text(), before);
  EXPECT_TRUE(before.startsWith(field->text()));
  EXPECT_TRUE(dialogs.asked.empty());
  QTest::keyClick(field, Qt::Key_Escape); // ends the edit, renaming nothing
  settle();
  EXPECT_FALSE(model.edits().renaming());

  // In the file view the same key asks to delete (answered Cancel here).
  model.arrangement().setQuery(QString());
  model.selection().setIds({notes.id()});
  settle();
  window->content()->fileView()->setFocus();
  QTest::keyClick(window->content()->fileView(), Qt::Key_Backspace, Qt::ControlModifier);
  settle();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].alert.message, QStringLiteral("Delete “notes.txt” from Test Phone?"));
}

TEST_F(MenuShortcutsTest, AWindowWithoutAModelFollowsTheNoModelRules) {
  startReady(kWindowFixture);
  BrowserWindow *browser = activeWindow();

  QStringList asked;
  CommandEnvironment environment;
  environment.center = center.get();
  environment.openWindow = [&](const QString &id) { asked << id; };
  QMainWindow transfers;
  MenuBuilder::attach(&transfers, environment);
  transfers.show();
  transfers.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&transfers));
  settle();

  auto *toggle = transfers.findChild<QAction *>(QStringLiteral("transfers"));
  auto *newFolder = transfers.findChild<QAction *>(QStringLiteral("newFolder"));
  auto *import = transfers.findChild<QAction *>(QStringLiteral("import"));
  ASSERT_TRUE(toggle && newFolder && import);
  // Off there, rather than on and doing nothing; the phone's own items stay.
  EXPECT_FALSE(newFolder->isEnabled());
  EXPECT_FALSE(import->isEnabled());
  for (const char *id : {"asList", "biggerTiles", "refresh", "goPhotos"})
    EXPECT_FALSE(transfers.findChild<QAction *>(QString::fromLatin1(id))->isEnabled()) << id;
  for (const char *id : {"backUp", "refreshWholePhone", "disconnect", "transfers", "newWindow"})
    EXPECT_TRUE(transfers.findChild<QAction *>(QString::fromLatin1(id))->isEnabled()) << id;
  QTest::keyClick(&transfers, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(asked, QStringList{QStringLiteral("transfers")});
  EXPECT_FALSE(browser->model().showTransfers());

  // Back in the browser window its own menus toggle its popover.
  browser->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
  settle();
  EXPECT_TRUE(browser->findChild<QAction *>(QStringLiteral("newFolder"))->isEnabled());
  QTest::keyClick(browser, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_TRUE(browser->model().showTransfers());
  EXPECT_EQ(asked.size(), 1);
}

// The Settings and Help windows carry no browser menus, whose items would
// do nothing there: only the keys that act there, Close Window, Quit and
// Help (F1).
TEST_F(MenuShortcutsTest, TheSettingsAndHelpWindowsCarryOnlyTheKeysThatActThere) {
  SettingsWindow settings;
  MenuBuilder::attach(static_cast<QWidget *>(&settings));
  HelpWindow help;
  MenuBuilder::attachKeys(&help);
  for (QWidget *window : {static_cast<QWidget *>(&settings), static_cast<QWidget *>(&help)}) {
    SCOPED_TRACE(window->metaObject()->className());
    auto *quit = window->findChild<QAction *>(QStringLiteral("quit"));
    auto *helpItem = window->findChild<QAction *>(QStringLiteral("help"));
    auto *close = window->findChild<QAction *>(QStringLiteral("closeWindow"));
    ASSERT_TRUE(quit && helpItem && close);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(helpItem->shortcuts().contains(QKeySequence(Qt::Key_F1)));
    EXPECT_TRUE(window->actions().contains(quit)) << "its key works without menus";
    EXPECT_TRUE(window->actions().contains(close));
    for (const QMenuBar *bar : window->findChildren<QMenuBar *>())
      EXPECT_TRUE(bar->actions().isEmpty()) << "no menus";
    EXPECT_EQ(window->findChild<QAction *>(QStringLiteral("goScreenshots")), nullptr);
  }
}

} // namespace
} // namespace vantorell::testing
