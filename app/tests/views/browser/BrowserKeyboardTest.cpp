// The keyboard in a whole browser window: the files have the focus when the
// window opens and keep it through a rename, the history keys act from the
// sidebar too, and the column view is walked with the arrows.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "views/browser/BrowserWindowSupport.h"

#include "views/browser/SidebarLine.h"
#include "views/browser/SidebarView.h"
#include "views/browser/StorageRow.h"
#include "views/design/AccessibleElement.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/RenameField.h"
#include "views/files/TileGridView.h"
#include "views/transfers/ToastCard.h"
#include "views/transfers/ToastStack.h"

#include "model/notices/Toasts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class BrowserKeyboardTest : public BrowserWindowTest {
protected:
  static inline const QByteArray kKeysFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                                R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
                                                R"({"path":"DCIM/Camera/IMG_0002.jpg","size":10},)"
                                                R"({"path":"Documents/Work/plan.txt","size":10},)"
                                                R"({"path":"Documents/notes.txt","size":10},)"
                                                R"({"path":"zeta.txt","size":10}]})";

  BrowserWindow *activeWindow(const std::function<void(BrowserModel &)> &before = {}) {
    BrowserWindow *window = openWindow(before);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
      ADD_FAILURE() << "the window did not become active";
    settle();
    return window;
  }
  static bool holdsFocus(const QWidget *widget) {
    const QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus));
  }
  static std::string focusName() {
    const QWidget *focus = QApplication::focusWidget();
    return focus ? (focus->metaObject()->className() + (" " + focus->objectName()).toStdString()) : "none";
  }
  Location folder(const char *path) const {
    return Location::folder(windows.front()->model().location()->storage(), QString::fromUtf8(path));
  }
};

// A window opens with the focus on its files, in each view, also when the
// phone becomes ready only after the window is on screen; a field the
// person chose in the meantime keeps it.
TEST_F(BrowserKeyboardTest, AWindowOpensWithTheFocusOnItsFiles) {
  startReady(kKeysFixture);
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BrowserWindow *window = activeWindow([mode](BrowserModel &model) { model.setViewMode(mode); });
    settle();
    EXPECT_TRUE(holdsFocus(window->content()->fileView())) << focusName();
    delete window;
    windows.clear();
    settle();
  }
}

TEST_F(BrowserKeyboardTest, FilesThatArriveAfterTheWindowTakeTheFocusUnlessAFieldHasIt) {
  BrowserWindow *window = activeWindow();
  EXPECT_TRUE(holdsFocus(window->content()->detail())) << focusName();
  startReady(kKeysFixture);
  settle();
  EXPECT_TRUE(holdsFocus(window->content()->fileView())) << focusName();

  // The person's choice stands: typing in the search field is not cut off
  // when the files change.
  auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
  ASSERT_TRUE(search);
  search->setFocus(Qt::MouseFocusReason);
  window->model().go(folder("/Documents"), true);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), search);
}

// A rename in the icon view ends with the focus on the renamed tile, not on
// the next control of the window.
TEST_F(BrowserKeyboardTest, ARenameInTheIconViewLeavesTheFocusOnTheTile) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  model.setViewMode(ViewMode::icons);
  model.go(folder("/Documents"), true);
  settle();
  auto *grid = qobject_cast<TileGridView *>(window->content()->fileView());
  ASSERT_TRUE(grid);
  grid->setFocus();
  const Entry notes = listed(model, QStringLiteral("notes.txt"));
  model.selection().setIds({notes.id()});
  model.edits().startRename(notes);
  settle();
  auto *field = grid->findChild<RenameField *>();
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->hasFocus());
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("memo.txt"));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), grid) << focusName();
  ASSERT_TRUE(grid->currentIndex().isValid());
  EXPECT_EQ(grid->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("memo.txt"));

  // Escape ends the field the same way.
  const Entry work = listed(model, QStringLiteral("Work"));
  model.edits().startRename(work);
  settle();
  field = nullptr;
  for (RenameField *shown : grid->findChildren<RenameField *>())
    if (shown->isVisible())
      field = shown;
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Escape);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), grid) << focusName();
  ASSERT_TRUE(grid->currentIndex().isValid());
  EXPECT_EQ(grid->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("Work"));
}

// Properties shows one item: with two selected its keys say so, in each
// view, and open nothing.
TEST_F(BrowserKeyboardTest, PropertiesWithSeveralSelectedSaysItShowsOne) {
  startReady(kKeysFixture);
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *widget) { said << widget->accessibleName(); });
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  const QString words = QStringLiteral("Properties shows one item at a time. Select one item to see its properties.");
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BrowserWindow *window = activeWindow([mode](BrowserModel &model) { model.setViewMode(mode); });
    BrowserModel &model = window->model();
    model.go(folder("/Documents"), true);
    settle();
    model.selection().setIds(
        {listed(model, QStringLiteral("notes.txt")).id(), listed(model, QStringLiteral("Work")).id()});
    settle();
    for (const QKeyCombination key :
         {QKeyCombination(Qt::AltModifier, Qt::Key_Return), QKeyCombination(Qt::ControlModifier, Qt::Key_I)}) {
      SCOPED_TRACE(QKeySequence(key).toString().toStdString());
      said.clear();
      window->content()->fileView()->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(holdsFocus(window->content()->fileView())) << focusName();
      QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
      settle();
      EXPECT_EQ(said, QStringList{words});
      EXPECT_FALSE(model.sheets().infoEntry());
      EXPECT_EQ(model.location()->path(), QStringLiteral("/Documents"));
      EXPECT_EQ(model.selection().selectedEntries().size(), 2u);
    }
    delete window;
    windows.clear();
    settle();
  }
}

// Back, Forward and Up act with the focus on a sidebar row (as after a
// click on one), and hand the focus to the files; not while a text field
// has it.
TEST_F(BrowserKeyboardTest, TheHistoryKeysActFromTheSidebarButNotFromATextField) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  model.go(folder("/Documents"), true);
  settle();
  model.go(folder("/Documents/Work"), true);
  settle();
  auto *sidebar = window->findChild<SidebarView *>();
  ASSERT_TRUE(sidebar);
  ASSERT_FALSE(sidebar->storageRows().isEmpty());
  QWidget *row = sidebar->storageRows().front();
  QWidget *line = row->focusPolicy() == Qt::NoFocus ? row->nextInFocusChain() : row;
  for (QWidget *candidate : row->findChildren<QWidget *>())
    if (candidate->focusPolicy() & Qt::TabFocus) {
      line = candidate;
      break;
    }
  line->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(line->hasFocus());

  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *then;
  } steps[] = {
      {Qt::Key_Left, Qt::AltModifier, "/Documents"},     {Qt::Key_Right, Qt::AltModifier, "/Documents/Work"},
      {Qt::Key_Up, Qt::AltModifier, "/Documents"},       {Qt::Key_Left, Qt::AltModifier, "/Documents/Work"},
      {Qt::Key_Backspace, Qt::NoModifier, "/Documents"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.then);
    line->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
    settle();
    EXPECT_EQ(model.location(), folder(step.then));
    EXPECT_TRUE(holdsFocus(window->content()->fileView())) << focusName();
  }

  auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
  ASSERT_TRUE(search);
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("ab"));
  QTest::keyClick(search, Qt::Key_Backspace);
  QTest::keyClick(search, Qt::Key_Left, Qt::AltModifier);
  QTest::keyClick(search, Qt::Key_Up, Qt::AltModifier);
  settle();
  EXPECT_EQ(search->text(), QStringLiteral("a"));
  EXPECT_EQ(model.location(), folder("/Documents"));
}

// After a move the person made (a Go item chosen from the search field,
// Backspace, a sidebar place) the files have the focus and a current item,
// so F2 renames at once; in the icon and the list view.
TEST_F(BrowserKeyboardTest, AfterAMoveTheFilesHaveTheFocusAndACurrentItem) {
  startReady(kKeysFixture);
  for (ViewMode mode : {ViewMode::icons, ViewMode::list}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BrowserWindow *window = activeWindow([mode](BrowserModel &model) { model.setViewMode(mode); });
    BrowserModel &model = window->model();
    const Location work = folder("/Documents/Work");
    model.go(work, true);
    settle();
    QAction *documents = window->findChild<QAction *>(QStringLiteral("goDocuments"));
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_TRUE(documents && sidebar && !sidebar->storageRows().isEmpty());
    auto *storage = sidebar->storageRows().front()->findChild<SidebarLine *>();
    ASSERT_TRUE(storage);

    const struct {
      const char *move;
      std::function<void()> act;
      Location then;
    } moves[] = {
        {"Go menu from the search field",
         [&] {
           window->searchField()->setFocus(Qt::ShortcutFocusReason);
           documents->trigger();
         },
         Location::shortcut(Shortcut::documents)},
        {"Backspace",
         [&] {
           model.go(work, true);
           settle();
           auto *files = qobject_cast<QAbstractItemView *>(window->content()->fileView());
           files->setFocus();
           files->setCurrentIndex({});
           QTest::keyClick(files, Qt::Key_Backspace);
         },
         folder("/Documents")},
        {"sidebar place",
         [&] {
           storage->setFocus(Qt::TabFocusReason);
           QTest::keyClick(storage, Qt::Key_Return);
         },
         folder("/")},
    };
    for (const auto &move : moves) {
      SCOPED_TRACE(move.move);
      move.act();
      settle();
      EXPECT_EQ(model.location(), move.then);
      auto *files = qobject_cast<QAbstractItemView *>(window->content()->fileView());
      ASSERT_TRUE(files);
      EXPECT_TRUE(holdsFocus(files)) << focusName();
      EXPECT_TRUE(files->currentIndex().isValid());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
      settle();
      EXPECT_TRUE(model.edits().renaming().has_value());
      model.edits().setRenaming(std::nullopt);
      settle();
    }
    delete window;
    windows.clear();
    settle();
  }
}

// Up and Down choose in a column, a chosen folder opening in the next one;
// Right enters that column, Left goes back; after a click the keys act in
// the clicked column.
TEST_F(BrowserKeyboardTest, TheColumnViewIsWalkedWithTheArrows) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  model.setViewMode(ViewMode::columns);
  settle();
  model.go(folder("/"), true);
  settle();
  auto *columns = qobject_cast<ColumnBrowser *>(window->content()->fileView());
  ASSERT_TRUE(columns);
  columns->setFocus();
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(columns, key);
    settle();
  };
  const auto selectedNames = [&] {
    QStringList names;
    for (const Entry &entry : model.selection().selectedEntries())
      names << entry.name;
    return names;
  };

  // "/" holds Alarms (empty), Android, DCIM, Documents, Download, …, zeta.txt.
  press(Qt::Key_Down); // Alarms: its (empty) contents show beside
  EXPECT_EQ(model.location(), folder("/Alarms"));
  EXPECT_EQ(columns->keyColumnPath(), QStringLiteral("/"));
  EXPECT_EQ(window->content()->fileView(), columns);
  EXPECT_EQ(window->content()->fileStack()->currentWidget(), columns) << "an empty folder is an empty column";
  ASSERT_EQ(columns->columns().size(), 2u);
  EXPECT_TRUE(holdsFocus(columns)) << focusName();
  press(Qt::Key_Down);
  EXPECT_EQ(model.location(), folder("/Android"));
  press(Qt::Key_Up);
  press(Qt::Key_Up); // nothing above Alarms
  EXPECT_EQ(model.location(), folder("/Alarms"));

  // Elsewhere the keys start in the location's own column.
  model.go(folder("/Documents"), true);
  settle();
  EXPECT_EQ(columns->keyColumnPath(), QStringLiteral("/Documents"));
  press(Qt::Key_Down); // Work, opened beside
  EXPECT_EQ(model.location(), folder("/Documents/Work"));
  EXPECT_EQ(columns->keyColumnPath(), QStringLiteral("/Documents"));
  press(Qt::Key_Down); // notes.txt, selected
  EXPECT_EQ(model.location(), folder("/Documents"));
  EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("notes.txt")});
  press(Qt::Key_Left); // back in "/", Documents chosen there
  EXPECT_EQ(columns->keyColumnPath(), QStringLiteral("/"));
  EXPECT_EQ(model.location(), folder("/Documents"));
  EXPECT_TRUE(model.selection().selectedEntries().empty());
  press(Qt::Key_Left); // nothing left of "/"
  EXPECT_EQ(model.location(), folder("/Documents"));
  press(Qt::Key_Up);
  EXPECT_EQ(model.location(), folder("/DCIM"));

  // A click on a file in the last column: the keys act there.
  press(Qt::Key_Right); // into DCIM: Camera, opened beside
  EXPECT_EQ(model.location(), folder("/DCIM/Camera"));
  press(Qt::Key_Right); // into Camera: IMG_0001.jpg
  EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("IMG_0001.jpg")});
  ASSERT_FALSE(columns->columns().empty());
  ColumnBrowserList *last = columns->columns().back();
  const QRect second = last->rowRect(listed(model, QStringLiteral("IMG_0002.jpg")).id());
  QTest::mouseClick(last->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  settle();
  EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("IMG_0002.jpg")});
  press(Qt::Key_Up);
  EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("IMG_0001.jpg")});
  // A click on a folder in an earlier column: the keys act in that column.
  ColumnBrowserList *first = columns->columns().front();
  const std::vector<Entry> &top = first->rows().sorted();
  const auto documents = std::find_if(top.begin(), top.end(), [](const Entry &e) { return e.name == "Documents"; });
  ASSERT_NE(documents, top.end());
  QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::NoModifier, first->rowRect(documents->id()).center());
  settle();
  EXPECT_EQ(model.location(), folder("/Documents"));
  press(Qt::Key_Down);
  EXPECT_EQ(model.location(), folder("/Download")) << "Download follows Documents in its column";

  // The last entry of "/", a file: selected in "/".
  for (int k = 0; k < 8; ++k)
    press(Qt::Key_Down);
  EXPECT_EQ(model.location(), folder("/"));
  EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("zeta.txt")});
}

// Keys that reach: Down or Return in the search field go to the results,
// on a current, selected item (F2 renames it at once); the sidebar is one
// stop of Tab, walked with the arrows.
// In the column view, with the keys in an earlier column, New Folder opens
// its name field with the made-up name selected: the name typed replaces it,
// and Return names the folder where the window is, without leaving it.
TEST_F(BrowserKeyboardTest, ANewFolderInTheColumnsTakesTheTypedName) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow();
  BrowserModel &model = window->model();
  model.setViewMode(ViewMode::columns);
  settle();
  model.go(folder("/Documents/Work"), true);
  settle();
  auto *columns = qobject_cast<ColumnBrowser *>(window->content()->fileView());
  ASSERT_TRUE(columns);
  columns->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  settle();
  ASSERT_EQ(columns->keyColumnPath(), QStringLiteral("/Documents"));
  model.newFolderHere();
  QLineEdit *field = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return field && field->text() == QStringLiteral("untitled folder") && columns->isAncestorOf(field);
  }));
  QTest::keyClicks(field, QStringLiteral("Gamma"));
  EXPECT_EQ(field->text(), QStringLiteral("Gamma"));
  QTest::keyClick(field, Qt::Key_Return);
  const QString place = model.location()->path();
  ASSERT_TRUE(waitUntil([&] {
    return !model.edits().renaming() && !model.listing().loading() && model.location() &&
           (model.location()->path() == QStringLiteral("/") ||
            (model.rows().items() &&
             std::any_of(model.rows().items()->begin(), model.rows().items()->end(),
                         [](const Entry &entry) { return entry.name == QStringLiteral("Gamma"); })));
  }));
  settle();
  EXPECT_EQ(model.location()->path(), place);
}

TEST_F(BrowserKeyboardTest, KeysReachTheFilesAndTheSidebarIsOneTabStop) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow([](BrowserModel &model) { model.setViewMode(ViewMode::list); });
  BrowserModel &model = window->model();
  model.go(folder("/Documents"), true);
  settle();
  auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
  ASSERT_TRUE(search);
  const auto currentName = [&]() -> QString {
    auto *items = qobject_cast<QAbstractItemView *>(window->content()->fileView());
    return items && items->currentIndex().isValid() ? items->currentIndex().data().toString() : QString();
  };
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("no"));
    settle();
    QTest::keyClick(search, key);
    EXPECT_TRUE(holdsFocus(window->content()->fileView())) << focusName();
    EXPECT_EQ(currentName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(model.selection().selectedEntries().size(), 1u);
    search->clear();
    model.arrangement().setQuery(QString());
    settle();
  }

  // The sidebar: Tab from the search field reaches its selected line (not
  // its first), an arrow walks it, and Tab and Shift+Tab leave it in one
  // step each.
  auto *sidebar = window->findChild<SidebarView *>();
  ASSERT_TRUE(sidebar);
  model.go(Location::shortcut(Shortcut::documents), true);
  settle();
  const auto inSidebar = [sidebar] {
    QWidget *focus = QApplication::focusWidget();
    return focus && sidebar->isAncestorOf(focus);
  };
  search->setFocus();
  for (int presses = 0; presses < 12 && !inSidebar(); ++presses)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(inSidebar()) << focusName();
  auto *entered = qobject_cast<SidebarLine *>(QApplication::focusWidget());
  ASSERT_TRUE(entered) << focusName();
  EXPECT_TRUE(entered->isSelected()) << "the selected line, not the first";
  QTest::keyClick(entered, Qt::Key_Up);
  QWidget *walked = QApplication::focusWidget();
  EXPECT_NE(walked, entered);
  EXPECT_TRUE(inSidebar());
  QTest::keyClick(walked, Qt::Key_Tab);
  EXPECT_FALSE(inSidebar()) << "one Tab leaves the sidebar: " << focusName();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(inSidebar()) << focusName();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(inSidebar()) << "one Shift+Tab leaves it too: " << focusName();
}

// A notice's card sits in the file area's bottom corner: its controls come
// after the files in the Tab order, not between the toolbar and the files,
// also after a view switch.
TEST_F(BrowserKeyboardTest, ANoticesControlsComeAfterTheFiles) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow([](BrowserModel &model) { model.setViewMode(ViewMode::icons); });
  Toasts::shared().post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Nothing copied"),
                        ToastTone::failure, QStringLiteral("tab-order"));
  const auto clear = qScopeGuard([] { Toasts::shared().dismiss(QStringLiteral("tab-order")); });
  settle();
  auto *stack = window->findChild<ToastStack *>();
  ASSERT_TRUE(stack);
  ASSERT_FALSE(stack->cards().isEmpty());
  const auto inStack = [stack] {
    QWidget *focus = QApplication::focusWidget();
    return focus && stack->isAncestorOf(focus);
  };
  for (ViewMode mode : {ViewMode::icons, ViewMode::list}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    window->model().setViewMode(mode);
    settle();
    QWidget *files = window->content()->fileView();
    // From the search field to the files: no stop on the card.
    window->searchField()->setFocus(Qt::TabFocusReason);
    int presses = 0;
    for (; presses < 30 && !holdsFocus(files); ++presses) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_FALSE(inStack()) << "a card's control before the files, after " << presses + 1 << " Tabs";
    }
    ASSERT_TRUE(holdsFocus(files)) << focusName();
    // From the files on: the card's control comes next.
    for (presses = 0; presses < 5 && holdsFocus(files); ++presses)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(inStack()) << focusName();
  }
}

// A search that finds nothing says so in the middle of the file area: a
// notice's card in its corner leaves those words and their button clear.
TEST_F(BrowserKeyboardTest, ANoticesCardLeavesTheSearchsWordsClear) {
  startReady(kKeysFixture);
  BrowserWindow *window = activeWindow([](BrowserModel &model) { model.setViewMode(ViewMode::icons); });
  window->setMinimumSize(0, 0);
  window->content()->setMinimumSize(0, 0);
  Toasts::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Nothing copied"),
                                  QStringLiteral("Finished 10:35 PM · The folder was empty"), ToastTone::failure,
                                  QStringLiteral("clear-words"));
  const auto clear = qScopeGuard([] { Toasts::shared().dismiss(QStringLiteral("clear-words")); });
  window->searchField()->setFocus();
  QTest::keyClicks(window->searchField(), QStringLiteral("Lisbon"));
  settle();
  auto *stack = window->findChild<ToastStack *>();
  ASSERT_TRUE(stack && !stack->cards().isEmpty());
  QWidget *page = window->content()->emptyPage();
  ASSERT_TRUE(page->isVisible());
  const auto inWindow = [window](const QWidget *widget) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
  };
  for (const QSize size : {QSize(1040, 680), QSize(780, 440)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    settle();
    ToastCard *card = stack->cards().front();
    const QRect cardRect = inWindow(card);
    // Every part of the empty state that shows (its words, its button).
    for (QWidget *shown : page->findChildren<QWidget *>()) {
      if (shown->isVisible() && shown->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
        EXPECT_FALSE(inWindow(shown).intersects(cardRect))
            << shown->metaObject()->className() << " " << inWindow(shown).y() << " card " << cardRect.y();
      }
    }
  }
}

} // namespace
} // namespace vantorell::testing
