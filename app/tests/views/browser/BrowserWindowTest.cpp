// A browser window's spine: its title, the detail for each phone state, the
// file area's placeholder, view and empty states, the drop hints of its
// empty folder, the waiting sheets it offers when it appears, and the fade.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "views/browser/BrowserWindowSupport.h"
#include "views/browser/PhoneStateView.h"
#include "views/browser/ReadErrorBar.h"
#include "views/browser/StatusBar.h"
#include "views/transfers/ToastCard.h"
#include "views/transfers/ToastStack.h"

#include "bridge/PhoneDevice.h"
#include "model/browser/DropHint.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/notices/Toasts.h"
#include "views/browser/FileManagerDrop.h"
#include "views/design/EmptyStateView.h"
#include "views/design/ScreenFit.h"
#include "views/design/SheetScaffold.h"

#include "support/FakeReducedMotion.h"
#include "support/HeardEvents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

using namespace vantorell;

namespace vantorell::testing {
namespace {

TEST_F(BrowserWindowTest, TheTitleNamesThePhoneAndTheFolderWhileReady) {
  BrowserWindow *idle = openWindow();
  EXPECT_EQ(idle->windowTitle(), QStringLiteral("Vantorell"));

  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Test Phone — Internal storage"));
  window->model().go(Location::folder(window->model().location()->storage(), QStringLiteral("/DCIM/Camera")));
  settle();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Test Phone — Internal storage › DCIM › Camera"));
  EXPECT_EQ(window->content()->detail()->currentWidget(), window->content()->readyPage());

  // Locked: the name stays, the subtitle goes, the state's screen shows
  // and takes the focus the files had, to be read.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  window->content()->focusFiles();
  mock(R"({"cmd":"lock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::locked); }));
  settle();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Test Phone"));
  EXPECT_EQ(window->content()->detail()->currentWidget(), window->content()->stateScreen()->parentWidget());
  auto *screen = qobject_cast<PhoneStateView *>(window->content()->stateScreen());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), QStringLiteral("Unlock Test Phone"));
  EXPECT_EQ(QApplication::focusWidget(), screen);
  EXPECT_EQ(screen->accessibleName(), QStringLiteral("Unlock Test Phone"));
}

// A screen smaller than the window's usual size (this one's 800 by 600, or a
// 1.5 scale on a laptop's) gets a window within its available area, frame
// and all.
TEST_F(BrowserWindowTest, TheWindowOpensWithinTheScreensAvailableArea) {
  BrowserWindow *window = openWindow();
  const QRect area = window->screen()->availableGeometry();
  EXPECT_LE(window->width(), area.width());
  EXPECT_LE(window->height(), area.height());
  EXPECT_LE(window->minimumHeight(), area.height());
  EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().height() << " in " << area.height();

  // A window made larger than the screen (1040 by 680 at a 1.5 scale on a
  // screen 1,000 pixels tall) is brought within it.
  QWidget big(nullptr, Qt::Window);
  big.setMinimumSize(area.size() + QSize(50, 50));
  big.resize(area.size() + QSize(300, 300));
  fitToScreen(big);
  big.show();
  QCoreApplication::processEvents();
  EXPECT_LE(big.width(), area.width());
  EXPECT_LE(big.height(), area.height());
  EXPECT_TRUE(area.contains(big.frameGeometry()));

  // So is a main window whose content asks for more than the screen (a
  // browser's at a 1.5 scale on a screen of 800 by 600), and a sheet wider
  // than the screen narrows to it.
  QMainWindow main;
  auto *content = new QWidget;
  content->setMinimumSize(area.size() + QSize(100, 100));
  main.setCentralWidget(content);
  main.resize(area.size() + QSize(200, 200));
  fitToScreen(main);
  main.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(area.contains(main.frameGeometry()))
      << main.frameGeometry().width() << "x" << main.frameGeometry().height();
  SheetScaffold::Setup setup;
  setup.title = QStringLiteral("Back Up Phone");
  setup.width = area.width() + 40;
  SheetScaffold sheet(setup, nullptr, nullptr, nullptr);
  EXPECT_LE(sheet.width(), screenRoom(sheet).width());
  EXPECT_LE(sheet.minimumWidth(), area.width());
}

TEST_F(BrowserWindowTest, EscapeInTheSearchFieldEndsTheSearch) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QLineEdit *search = window->searchField();
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(search, QStringLiteral("notes"));
  settle();
  EXPECT_EQ(window->model().arrangement().query(), QStringLiteral("notes"));

  QTest::keyClick(search, Qt::Key_Escape);
  settle();
  EXPECT_EQ(window->model().arrangement().query(), QString());
  EXPECT_EQ(search->text(), QString());
  EXPECT_FALSE(search->hasFocus());
}

// After Escape ends a search that hid the selected item, that item is the
// current one again: the next arrow moves on from it, not from the first.
TEST_F(BrowserWindowTest, AViewSwitchedFromTheKeyboardKeepsTheFocusInTheFiles) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  BrowserModel &model = window->model();
  model.setViewMode(ViewMode::icons);
  settle();
  for (const Qt::Key key : {Qt::Key_2, Qt::Key_3, Qt::Key_1}) {
    QWidget *files = window->content()->fileView();
    files->setFocus();
    settle();
    ASSERT_TRUE(files->hasFocus() || files->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    settle();
    QWidget *now = window->content()->fileView();
    ASSERT_NE(now, files) << key;
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == now || now->isAncestorOf(focus)))
        << key << " " << (focus ? focus->metaObject()->className() : "none");
  }
}

TEST_F(BrowserWindowTest, AfterTheSearchTheNextArrowMovesFromTheSelectedItem) {
  startReady(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Documents/apple.txt","size":1},{"path":"Documents/berry.txt","size":1},)"
             R"({"path":"Documents/cherry.txt","size":1},{"path":"Documents/damson.txt","size":1}]})");
  const struct {
    ViewMode mode;
    Qt::Key next;
    bool shortcut;
  } currentCases[] = {{ViewMode::icons, Qt::Key_Right, false},
                      {ViewMode::list, Qt::Key_Down, false},
                      {ViewMode::columns, Qt::Key_Down, true}};
  for (const auto &c : currentCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    BrowserWindow *window = openWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    BrowserModel &model = window->model();
    model.setViewMode(c.mode);
    // The column view shows a shortcut as a list.
    model.go(c.shortcut ? Location::shortcut(Shortcut::documents)
                        : Location::folder(model.location()->storage(), QStringLiteral("/Documents")));
    settle();
    QWidget *files = window->content()->fileView();
    auto *view = c.shortcut ? files->findChild<QAbstractItemView *>(QString(), Qt::FindDirectChildrenOnly)
                            : qobject_cast<QAbstractItemView *>(files);
    ASSERT_TRUE(view);
    const auto idOf = [&](const QString &name) {
      for (const Entry &entry : model.rows().entries())
        if (entry.name == name)
          return entry.id();
      ADD_FAILURE() << name.toStdString();
      return std::uint64_t{0};
    };
    const auto rowOf = [&](const QString &name) {
      for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toString() == name)
          return row;
      return -1;
    };
    const int cherry = rowOf(QStringLiteral("cherry.txt"));
    ASSERT_GT(cherry, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(cherry, 0)).center());
    settle();
    ASSERT_EQ(model.selection().ids(), QSet<std::uint64_t>{idOf(QStringLiteral("cherry.txt"))});

    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window->searchField(), QStringLiteral("berry"));
    settle();
    // The field's text goes once the focus has left it: a screen reader
    // reads the row the keys come back to, not the text's deletion.
    bool clearedWithFocus = false;
    const QMetaObject::Connection cleared =
        QObject::connect(window->searchField(), &QLineEdit::textChanged, window, [&](const QString &text) {
          if (text.isEmpty() && window->searchField()->hasFocus())
            clearedWithFocus = true;
        });
    QTest::keyClick(window->searchField(), Qt::Key_Escape);
    settle();
    QObject::disconnect(cleared);
    EXPECT_FALSE(clearedWithFocus);
    EXPECT_TRUE(window->searchField()->text().isEmpty());
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().row(), rowOf(QStringLiteral("cherry.txt")));
    QTest::keyClick(view, c.next);
    settle();
    EXPECT_EQ(model.selection().ids(), QSet<std::uint64_t>{idOf(QStringLiteral("damson.txt"))});
    delete window;
    settle();
  }
}

// The notices float in the file area's bottom corner, above the status bar
// and never over its progress and free space; on a phone-state screen they
// stay on screen in its corner.
TEST_F(BrowserWindowTest, NoticesKeepClearOfTheStatusBar) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->resize(900, 600);
  settle();
  auto *stack = window->findChild<ToastStack *>();
  auto *status = window->findChild<StatusBar *>();
  ASSERT_TRUE(stack && status);
  const auto inWindow = [window](const QWidget *widget) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
  };
  ASSERT_TRUE(stack->corner());
  const QRect corner = inWindow(stack->corner());
  EXPECT_FALSE(corner.intersects(inWindow(status)));
  EXPECT_LE(corner.bottom(), inWindow(status).top());

  mock(R"({"cmd":"lock"})");
  ASSERT_TRUE(waitUntil([&] { return !center->state().is(PhoneState::Kind::ready); }));
  settle();
  ASSERT_TRUE(stack->corner());
  EXPECT_TRUE(stack->corner()->isVisible()) << "notices still show beside the phone's state";
}

// The phone unplugged and plugged back in: the notices already read (the
// lost phone's among them) are not read again as the files come back, and
// the phone's return is told.
TEST_F(BrowserWindowTest, APhonePluggedBackIsToldAndOldNoticesAreNotReadAgain) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->resize(900, 600);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  settle();
  auto *stack = window->findChild<ToastStack *>();
  ASSERT_TRUE(stack);
  // A warning read before, which stays until it is closed.
  Toasts::shared().post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("An older warning"),
                        ToastTone::failure, QStringLiteral("older"));
  const auto tidy = qScopeGuard([] { Toasts::shared().dismiss(QStringLiteral("older")); });
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return !center->state().is(PhoneState::Kind::ready); }));
  ASSERT_TRUE(waitUntil([&] { return !stack->cards().isEmpty(); }));
  settle();
  QStringList old;
  for (const ToastCard *card : stack->cards())
    old << card->accessibleName();
  test::HeardEvents heard;
  mock(R"({"cmd":"plug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
  ASSERT_TRUE(waitUntil([&] { return heard.notifications().contains(QStringLiteral("Test Phone is connected.")); }))
      << heard.notifications().join(QLatin1String(" | ")).toStdString();
  settle();
  for (const QString &said : heard.notifications())
    EXPECT_FALSE(old.contains(said)) << "read again: " << said.toStdString();
}

TEST_F(BrowserWindowTest, TheSkeletonShowsOnlyUntilTheFirstPageArrives) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow([&](BrowserModel &model) {
    BrowserModelAccess::setProbe(model, calls.probe());
    calls.hold("page 0");
  });
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  BrowserContent *content = window->content();
  EXPECT_EQ(content->fileArea(), BrowserContent::FileArea::skeleton);
  EXPECT_EQ(content->fileStack()->currentWidget(), content->skeleton());
  calls.release();
  settle();
  EXPECT_EQ(content->fileArea(), BrowserContent::FileArea::files);
  EXPECT_EQ(content->fileStack()->currentWidget(), content->fileView());

  // A load while entries are held keeps the file view throughout.
  calls.hold("page 0");
  window->model().listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  EXPECT_EQ(content->fileArea(), BrowserContent::FileArea::files);
  calls.release();
  settle();

  // Going elsewhere keeps the last location's entries in sight only until
  // "Reading…" shows: a slow walk shows the placeholder, not them.
  BrowserModel &model = window->model();
  ASSERT_FALSE((*model.rows().items()).empty());
  calls.hold("shortcut");
  model.go(Location::shortcut(Shortcut::photos));
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  EXPECT_EQ(content->fileArea(), BrowserContent::FileArea::files);
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return model.listing().showReading(); }));
  EXPECT_EQ(content->fileArea(), BrowserContent::FileArea::skeleton);
  EXPECT_EQ(content->fileStack()->currentWidget(), content->skeleton());
  calls.release();
  settle();
  EXPECT_EQ(content->fileStack()->currentWidget(), content->fileView());
}

TEST_F(BrowserWindowTest, ARightClickInAnEmptyFolderGivesTheEmptyAreaMenu) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  BrowserModel &model = window->model();
  model.go(Location::folder(model.location()->storage(), QStringLiteral("/Alarms")));
  settle();
  BrowserContent *content = window->content();
  ASSERT_EQ(content->fileStack()->currentWidget(), content->emptyPage());
  auto *view = content->emptyPage()->findChild<EmptyStateView *>();
  ASSERT_TRUE(view);

  const QPoint at(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
  QCoreApplication::sendEvent(view, &event);
  QMenu *menu = nullptr;
  for (QMenu *shown : content->findChildren<QMenu *>())
    if (shown->isVisible())
      menu = shown;
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction *action : menu->actions())
    if (!action->isSeparator())
      titles << action->iconText();
  EXPECT_TRUE(titles.contains(QStringLiteral("New Folder"))) << titles.join(u',').toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("Refresh")));
  menu->close();
}

TEST_F(BrowserWindowTest, EmptyStatesFollowTheSearchTheShortcutAndTheFolder) {
  startReady(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Documents/notes.txt","size":10}]})");
  BrowserWindow *window = openWindow([&](BrowserModel &model) { BrowserModelAccess::setProbe(model, calls.probe()); });
  BrowserModel &model = window->model();
  BrowserContent *content = window->content();
  const std::uint32_t storage = model.location()->storage();
  model.go(Location::folder(storage, QStringLiteral("/Alarms")));
  settle();

  auto shown = [&] {
    settle();
    EXPECT_EQ(content->fileStack()->currentWidget(), content->emptyPage());
    return content->emptyState();
  };

  BrowserContent::EmptyState state = shown();
  EXPECT_EQ(state.title, QStringLiteral("This folder is empty"));
  EXPECT_EQ(state.message, QStringLiteral("Drag files here from your file manager to put them on the phone."));
  EXPECT_EQ(state.action, QStringLiteral("New Folder"));
  auto *view = content->emptyPage()->findChild<EmptyStateView *>();
  ASSERT_TRUE(view);

  // A query of spaces and tabs is no search.
  model.arrangement().setQuery(QStringLiteral("  \t "));
  EXPECT_EQ(shown().title, QStringLiteral("This folder is empty"));

  model.arrangement().setQuery(QStringLiteral(" abc "));
  state = shown();
  EXPECT_EQ(state.title, QStringLiteral("No files named “abc”"));
  // The search looks in the folder shown, and says so.
  EXPECT_EQ(state.message, QStringLiteral("Searching the folder “Alarms”."));
  EXPECT_EQ(state.action, QStringLiteral("Search Whole Phone"));

  // From the scope's change, while the search waits out its delay and while
  // it asks the phone: it runs, it hasn't found nothing.
  model.search().searchWhole(true);
  state = content->emptyState();
  EXPECT_TRUE(state.searching);
  EXPECT_EQ(state.progress, QStringLiteral("Searching Test Phone…"));
  BrowserModelAccess::setSearchingWhole(model, true);
  state = content->emptyState();
  EXPECT_TRUE(state.searching);
  EXPECT_EQ(state.progress, QStringLiteral("Searching Test Phone…"));
  clock.advance(PhoneSearch::kSearchDelay);
  ASSERT_TRUE(waitUntil([&] { return !model.search().searchingWhole() && !model.search().waitingWhole(); }));
  state = content->emptyState();
  EXPECT_EQ(state.title, QStringLiteral("No files named “abc”"));
  EXPECT_EQ(state.message, QStringLiteral("Searching all of Test Phone."));
  EXPECT_EQ(state.action, QStringLiteral("Search Alarms Only"));
  model.search().searchWhole(false);
  model.arrangement().setQuery(QString());
  settle();

  // At a storage's root only its top folder is searched, not the storage.
  model.go(Location::folder(storage, QStringLiteral("/")));
  settle();
  model.arrangement().setQuery(QStringLiteral("abc"));
  EXPECT_EQ(shown().message,
            QStringLiteral("Searching the top folder of ") + model.locationTitle() + QStringLiteral("."));
  model.arrangement().setQuery(QString());
  settle();

  // The photos shortcut with the New filter and no import history.
  model.go(Location::shortcut(Shortcut::documents));
  settle();
  model.go(Location::shortcut(Shortcut::photos));
  settle();
  model.arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_);
  state = shown();
  EXPECT_EQ(state.title, QStringLiteral("Nothing new since the last import"));
  EXPECT_EQ(state.message, QStringLiteral("All 0 photos and videos are already imported."));
  EXPECT_EQ(state.action, QStringLiteral("Show All"));
  content->runEmptyAction();
  EXPECT_EQ(model.arrangement().photoFilter(), EntryArrangement::PhotoFilter::all);
  state = shown();
  EXPECT_EQ(state.title, QStringLiteral("No photos & videos on the phone"));
  EXPECT_EQ(state.message, QStringLiteral("This shortcut gathers files from /DCIM, /Pictures, /Movies, /Screenshots."));
  EXPECT_TRUE(state.action.isEmpty());

  // A folder that could not be read is not said to be empty; Try Again
  // reads it again.
  calls.fail("page 0", PhoneError(7, QStringLiteral("busy"), QStringLiteral("Device busy")));
  model.go(Location::folder(storage, QStringLiteral("/Documents")));
  state = shown();
  ASSERT_TRUE(model.listing().readError());
  EXPECT_EQ(state.title, QStringLiteral("This folder couldn't be read"));
  EXPECT_EQ(state.action, QStringLiteral("Try Again"));
  calls.clearFailures();
  content->runEmptyAction();
  settle();
  EXPECT_FALSE(model.listing().readError());
  ASSERT_EQ((*model.rows().items()).size(), 1u);
  EXPECT_NE(content->fileStack()->currentWidget(), content->emptyPage());
}

TEST_F(BrowserWindowTest, TheEmptyFolderTakesLocalFilesAsACopyWithItsHint) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  BrowserModel &model = window->model();

  FileManagerDrop drop(model);
  EXPECT_EQ(drop.hint(),
            (DropHint{QStringLiteral("Copy to Internal storage"), QStringLiteral("arrow.up.to.line"), true, false}));
  EXPECT_EQ(FileManagerDrop(model, 1u, QStringLiteral("/")).hint().label, QStringLiteral("Copy to /"));
  EXPECT_EQ(FileManagerDrop(model, 1u, QStringLiteral("/DCIM/Camera")).hint().label, QStringLiteral("Copy to Camera"));
  // A window without a location refuses.
  BrowserModel nowhere(*center);
  EXPECT_EQ(FileManagerDrop(nowhere).hint(), (DropHint{QStringLiteral("Shortcuts can't take files. Drop on a folder."),
                                                       QStringLiteral("nosign"), true, true}));

  // Only the local files, in order, and only ever as a copy.
  const QUrl a = localFile(QStringLiteral("a.jpg"));
  const QUrl b = localFile(QStringLiteral("b.txt"));
  QMimeData data;
  data.setUrls({a, QUrl(QStringLiteral("https://example.com/x.jpg")), b});
  drop.entered();
  EXPECT_TRUE(model.sheets().dropHint());
  QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(drop.handle(&event));
  EXPECT_TRUE(event.isAccepted());
  EXPECT_EQ(event.dropAction(), Qt::CopyAction);
  EXPECT_FALSE(model.sheets().dropHint());
  // The names in the folder are looked at before the copy starts.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return copies.copies.size() == 1u; }));
  EXPECT_EQ(copies.copies[0].urls, (QList<QUrl>{a, b}));

  // A drag that offers only a move is refused.
  QDropEvent moveOnly(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  moveOnly.setAccepted(false);
  drop.handle(&moveOnly);
  EXPECT_FALSE(moveOnly.isAccepted());
  EXPECT_EQ(copies.copies.size(), 1u);
}

// Phone items dragged from a window onto another window's empty folder are
// moved on the phone; their files are never asked for, so nothing is copied
// from the phone while the drag hovers.
TEST_F(BrowserWindowTest, TheEmptyFolderMovesPhoneItemsWithoutFetchingThem) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  BrowserModel &model = window->model();
  const std::uint32_t storage = model.location()->storage();
  model.go(Location::folder(storage, QStringLiteral("/Documents")));
  settle();
  const std::shared_ptr<PhoneDevice> device = center->phone()->device;
  PhonePromiseProvider drag({device->stat(storage, QStringLiteral("/DCIM/Camera/IMG_0001.jpg"))});

  FileManagerDrop drop(model);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(drop.handle(&enter));
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
  ASSERT_TRUE(model.sheets().dropHint());
  EXPECT_EQ(model.sheets().dropHint()->label, QStringLiteral("Move 1 file to Documents"));
  QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(drop.handle(&move));
  EXPECT_EQ(move.dropAction(), Qt::MoveAction);
  QDropEvent release(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(drop.handle(&release));
  EXPECT_TRUE(release.isAccepted());
  EXPECT_EQ(release.dropAction(), Qt::MoveAction);
  EXPECT_FALSE(model.sheets().dropHint());

  EXPECT_TRUE(waitUntil([&] { return device->list(storage, QStringLiteral("/Documents")).size() == 2u; }));
  EXPECT_TRUE(device->list(storage, QStringLiteral("/DCIM/Camera")).empty());
  std::lock_guard lock(copies.mutex);
  EXPECT_TRUE(copies.fulfilled.empty()) << "nothing was copied from the phone";
  EXPECT_TRUE(copies.copies.empty()) << "nothing was copied to the phone";
}

// A backup asked for while no window existed opens in the next window and
// replaces the copy sheet offered for waiting files in the same step.
TEST_F(BrowserWindowTest, APendingBackupSheetOpensInTheNextWindow) {
  startReady(kWindowFixture);
  PendingDrop::setUrls({localFile(QStringLiteral("a.jpg"))});
  BackupCenter::shared().setPendingSheet(true);
  BrowserWindow *window = openWindow();
  EXPECT_EQ(window->model().sheets().sheet(), BrowserSheet::backup());
  EXPECT_FALSE(BackupCenter::shared().pendingSheet());
  EXPECT_TRUE(PendingDrop::urls().isEmpty());
}

TEST_F(BrowserWindowTest, TheDetailFadesOnAStateChangeUnlessMotionIsReduced) {
  startReady(kWindowFixture);
  vantorell::test::FakeReducedMotion motion(false);
  BrowserWindow *window = openWindow();
  mock(R"({"cmd":"lock"})");
  ASSERT_TRUE(waitUntil([&] { return window->content()->fading(); }));
  settle();

  motion.set(true);
  mock(R"({"cmd":"unlock"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
  settle();
  EXPECT_FALSE(window->content()->fading());
}

TEST_F(BrowserWindowTest, CtrlFFocusesTheSearchField) {
  BrowserWindow *window = openWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(window->searchField()->hasFocus());
  EXPECT_EQ(window->searchField()->placeholderText(), QStringLiteral("Search this folder"));
}

// The View menu's three commands switch the file area between the views.
TEST_F(BrowserWindowTest, TheViewMenuSwitchesTheFileView) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  settle();
  const struct {
    const char *title;
    const char *viewClass;
  } windowViewCases[] = {
      {"List", "vantorell::ListBrowser"}, {"Columns", "vantorell::ColumnBrowser"}, {"Icons", "vantorell::IconBrowser"}};
  for (const auto &c : windowViewCases) {
    QAction *command = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
      if (action->text() == QString::fromUtf8(c.title))
        command = action;
    ASSERT_TRUE(command) << c.title;
    command->trigger();
    settle();
    ASSERT_TRUE(window->content()->fileView()) << c.title;
    EXPECT_STREQ(window->content()->fileView()->metaObject()->className(), c.viewClass) << c.title;
  }
}

// The file area's keys work whatever in it has the focus: the empty
// folder's page or button, or the read-error bar.
TEST_F(BrowserWindowTest, KeysReachTheWindowFromAnEmptyFolderAndTheReadErrorBar) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow([&](BrowserModel &model) { BrowserModelAccess::setProbe(model, calls.probe()); });
  settle();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  BrowserModel &model = window->model();
  BrowserContent *content = window->content();
  const std::uint32_t storage = model.location()->storage();
  const auto at = [&] { return model.location() ? model.location()->path() : QString(); };
  // As a person presses it: to whatever has the focus.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, key, modifiers);
    settle();
  };

  content->fileView()->setFocus();
  model.go(Location::folder(storage, QStringLiteral("/Alarms")), true);
  settle();
  ASSERT_EQ(content->fileStack()->currentWidget(), content->emptyPage());
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_TRUE(content->isAncestorOf(QApplication::focusWidget()));
  press(Qt::Key_Backspace);
  EXPECT_EQ(at(), QStringLiteral("/"));
  model.go(Location::folder(storage, QStringLiteral("/Alarms")), true);
  settle();
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(at(), QStringLiteral("/"));
  press(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(at(), QStringLiteral("/Alarms"));

  // The empty folder's own button has the focus.
  auto *button = content->emptyPage()->findChild<QPushButton *>();
  ASSERT_TRUE(button);
  button->setFocus();
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(at(), QStringLiteral("/"));
  model.go(Location::folder(storage, QStringLiteral("/Alarms")), true);
  settle();
  button = content->emptyPage()->findChild<QPushButton *>();
  ASSERT_TRUE(button);
  button->setFocus();
  press(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(at(), QStringLiteral("/"));

  // A folder that cannot be read: the bar's Retry has the focus.
  calls.fail("page 0", PhoneError(7, QStringLiteral("busy"), QStringLiteral("Device busy")));
  model.go(Location::folder(storage, QStringLiteral("/Documents")), true);
  settle();
  ASSERT_TRUE(model.listing().readError());
  auto *bar = window->findChild<ReadErrorBar *>();
  ASSERT_TRUE(bar);
  bar->retryButton()->setFocus();
  ASSERT_TRUE(bar->retryButton()->hasFocus());
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(at(), QStringLiteral("/"));
  calls.clearFailures();
}

} // namespace
} // namespace vantorell::testing
