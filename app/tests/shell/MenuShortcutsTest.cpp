// The menu bar of real windows: shortcuts fire with the menus closed and only
// while their item is enabled, text fields keep their own editing keys, and a
// window without a model follows the no-model rules.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "views/browser/BrowserWindowSupport.h"

#include "shell/CommandState.h"
#include "shell/MenuBuilder.h"
#include "views/files/RenameField.h"
#include "views/help/HelpWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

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
