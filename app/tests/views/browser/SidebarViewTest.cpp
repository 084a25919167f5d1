// The sidebar: its sections, storage and shortcut rows, and drops on them.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "views/design/AccessibleWords.h"

#include "bridge/PhoneDevice.h"
#include "model/browser/StorageListing.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/text/Formatting.h"
#include "views/browser/ShortcutRow.h"
#include "views/browser/SidebarLine.h"
#include "views/browser/SidebarView.h"
#include "views/browser/StorageRow.h"
#include "views/design/CountBadge.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"
#include "views/sheets/StorageInfoAlert.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

QStringList sidebarLineTitles(const QList<SidebarLine *> &lines) {
  QStringList titles;
  for (const SidebarLine *line : lines)
    titles << line->title();
  return titles;
}

// The titles of `row`'s folder lines in the order a screen reader meets them:
// its accessibility tree walked depth first, children in their order, the
// hidden ones left out.
QStringList sidebarReadOrder(StorageRow *row) {
  const QList<SidebarLine *> lines = row->folderLines();
  QStringList titles;
  std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *at) {
    if (!at || !at->isValid() || at->state().invisible)
      return;
    if (auto *line = qobject_cast<SidebarLine *>(at->object()); line && lines.contains(line))
      titles << line->title();
    for (int k = 0; k < at->childCount(); ++k)
      walk(at->child(k));
  };
  walk(QAccessible::queryAccessibleInterface(row));
  return titles;
}

// Lists `row`'s root as before, counting each listing.
std::shared_ptr<std::atomic<int>> countListings(StorageRow *row) {
  auto listings = std::make_shared<std::atomic<int>>(0);
  row->setLister([listings, lister = storageRootLister()](const ConnectedPhone &phone, std::uint32_t storage) {
    ++*listings;
    return lister(phone, storage);
  });
  return listings;
}

void sidebarClick(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2)); }

std::unique_ptr<QMimeData> sidebarFiles(bool fromThisApplication = false) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/holiday.jpg"))});
  if (fromThisApplication)
    data->setData(QString::fromLatin1(PhonePromiseProvider::internalType), "65537\t/DCIM/a.jpg\t7");
  return data;
}

// Sends a drag over `target` and, when `drop`, releases it there; answers
// whether the target took the drag.
bool sidebarDrag(QWidget *target, const QMimeData &data, bool drop) {
  const QPoint at(10, 5);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted())
    return false;
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &move);
  if (drop) {
    QDropEvent release(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &release);
  }
  return move.isAccepted();
}

void sidebarLeave(QWidget *target) {
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(target, &leave);
}

Entry sidebarFolder(const QString &name, bool isFolder = true) {
  Entry entry;
  entry.handle = qHash(name) & 0xffff;
  entry.storageId = 0x10001;
  entry.name = name;
  entry.path = QStringLiteral("/") + name;
  entry.isFolder = isFolder;
  return entry;
}

class SidebarTest : public BrowserModelTest {
protected:
  void TearDown() override {
    sidebar.reset();
    BrowserModelTest::TearDown();
  }
  void openSidebar(const QByteArray &fixture) {
    openWindow(fixture);
    sidebar = std::make_unique<SidebarView>(model.get(), *center);
    sidebar->resize(236, 600);
    sidebar->show();
  }
  ScopedLocale english;
  std::unique_ptr<SidebarView> sidebar;
};

} // namespace

TEST_F(SidebarTest, WithoutAReadyPhoneOnlyDimmedShortcutsShow) {
  PhoneCenter idle;
  BrowserModel window(idle);
  SidebarView view(&window, idle);
  view.resize(236, 400);
  view.show();
  EXPECT_EQ(view.sectionTitles(), QStringList{QStringLiteral("Shortcuts")});
  EXPECT_TRUE(view.storageRows().isEmpty());
  EXPECT_FALSE(view.disconnectButton());
  ASSERT_EQ(view.shortcutRows().size(), 4);
  QStringList titles;
  for (ShortcutRow *row : view.shortcutRows()) {
    titles << row->line()->title();
    EXPECT_EQ(row->line()->opacity(), 0.5);
    EXPECT_EQ(row->line()->toolTip(), plainToolTip(QStringLiteral("Connect a phone to use shortcuts")));
    EXPECT_FALSE(row->badge());
  }
  EXPECT_EQ(titles, (QStringList{"Photos & Videos", "Screenshots", "Downloads", "Documents"}));
  idle.setNewCount(5);
  EXPECT_FALSE(view.shortcutRows().front()->badge());
  sidebarClick(view.shortcutRows().front()->line());
  EXPECT_FALSE(window.location());

  // Dimmed rows paint at half strength: the grab of a row is lighter than the
  // same row enabled.
  ShortcutRow enabled(&window, idle, Shortcut::photos, true);
  enabled.resize(view.shortcutRows().front()->size());
  const QImage dim = view.shortcutRows().front()->grab().toImage();
  const QImage full = enabled.grab().toImage();
  EXPECT_NE(dim, full);
}

TEST_F(SidebarTest, AReadyPhoneListsItsStoragesAndTheirFolders) {
  openSidebar(fixtureWith({".thumbnails/t.jpg", "Android/data/x", "DCIM/a.jpg", "notes.txt"}));
  EXPECT_EQ(sidebar->sectionTitles(), (QStringList{"Test Phone", "Shortcuts"}));
  ASSERT_TRUE(sidebar->disconnectButton());
  ASSERT_EQ(sidebar->storageRows().size(), 1);
  StorageRow *row = sidebar->storageRows().front();
  EXPECT_EQ(row->storageLine()->title(), QStringLiteral("Internal storage"));
  EXPECT_TRUE(row->storageLine()->isSelected());
  EXPECT_EQ(row->storageLine()->toolTip(), storageSpaceText(row->storage().free, row->storage().capacity));
  for (ShortcutRow *shortcut : sidebar->shortcutRows())
    EXPECT_EQ(shortcut->line()->opacity(), 1.0);
  EXPECT_TRUE(sidebar->shortcutRows().front()->badge());
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(row->storageLine(), &enter);
  EXPECT_EQ(row->storageLine()->trailingText(), freeSpaceText(row->storage().free));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(row->storageLine(), &leave);
  EXPECT_EQ(row->storageLine()->trailingText(), QString());

  QTest::mouseClick(row->disclosure(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value(); }));
  const QStringList folders = sidebarLineTitles(row->folderLines());
  EXPECT_TRUE(folders.contains(QStringLiteral("Android")));
  EXPECT_TRUE(folders.contains(QStringLiteral("DCIM")));
  EXPECT_FALSE(folders.contains(QStringLiteral(".thumbnails")));
  EXPECT_FALSE(folders.contains(QStringLiteral("notes.txt")));

  SidebarLine *dcim = row->folderLines()[folders.indexOf(QStringLiteral("DCIM"))];
  sidebarClick(dcim);
  EXPECT_EQ(model->location(), folder(QStringLiteral("/DCIM")));
  EXPECT_TRUE(dcim->isSelected());
  EXPECT_FALSE(row->storageLine()->isSelected());

  sidebarClick(sidebar->shortcutRows()[2]->line());
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::downloads));
  EXPECT_TRUE(sidebar->shortcutRows()[2]->line()->isSelected());

  // Disconnect: the sidebar starts over with only the shortcuts.
  sidebarClick(sidebar->disconnectButton());
  EXPECT_EQ(sidebar->sectionTitles(), QStringList{QStringLiteral("Shortcuts")});
  EXPECT_FALSE(sidebar->disconnectButton());
}

TEST_F(SidebarTest, TheFolderLinesFollowANewFolderAtTheRoot) {
  // A folder made at the storage's root shows among the open row's lines;
  // a closed row lists its folders anew when it opens.
  openSidebar(fixtureWith({"DCIM/a.jpg", "Music/b.mp3"}));
  StorageRow *row = sidebar->storageRows().front();
  row->setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value() && !row->folderLines().isEmpty(); }));
  ASSERT_TRUE(sidebarLineTitles(row->folderLines()).contains("Music"));
  ASSERT_FALSE(sidebarLineTitles(row->folderLines()).contains("untitled folder"));
  model->edits().newFolder();
  ASSERT_TRUE(waitUntil([&] { return sidebarLineTitles(row->folderLines()).contains("untitled folder"); }));
  row->setExpanded(false);
  mock(R"({"cmd":"remove_file","path":"Music"})");
  ASSERT_TRUE(waitUntil([&] { return !row->folders().has_value(); }));
  row->setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value(); }));
  const QStringList lines = sidebarLineTitles(row->folderLines());
  EXPECT_TRUE(lines.contains("untitled folder"));
  EXPECT_TRUE(lines.contains("DCIM"));
  EXPECT_FALSE(lines.contains("Music"));
}

// The open row is a view of the owner of the root's items: the phone's
// changes and a window's edits enter the owner, and the lines follow its rows
// line by line (a top-level folder added, renamed or removed makes, moves or
// drops its one line; the other lines stay the widgets they were; anything
// else changes none), without the root listed again.
TEST_F(SidebarTest, TheOpenRowTakesChangesWithoutListingTheRootAgain) {
  openSidebar(fixtureWith({"DCIM/a.jpg", "Music/b.mp3"}));
  sidebar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
  StorageRow *row = sidebar->storageRows().front();
  const auto listings = countListings(row);
  row->setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value() && !row->folderLines().isEmpty(); }));
  settle();
  ASSERT_EQ(listings->load(), 1);
  // The lines by title: a change keeps the lines of what it didn't change.
  using Shown = QHash<QString, QPointer<SidebarLine>>;
  const auto shown = [&] {
    Shown lines;
    for (SidebarLine *line : row->folderLines())
      lines.insert(line->title(), line);
    return lines;
  };
  const auto keptFrom = [&](const Shown &before) {
    const Shown now = shown();
    for (auto line = before.begin(); line != before.end(); ++line)
      if (now.contains(line.key())) {
        EXPECT_EQ(now.value(line.key()), line.value()) << line.key().toStdString() << "'s line was made again";
      }
  };
  const auto reported = [&](const std::function<void()> &change) {
    const Shown before = shown();
    const std::int64_t revision = center->revision();
    change();
    ASSERT_TRUE(waitUntil([&] { return center->revision() > revision; }));
    settle();
    keptFrom(before);
  };
  // The lines stand in the owner's order: by name, letter case aside, each
  // change in its place, as a screen reader meets them.
  const auto lines = [&] { return sidebarReadOrder(row); };
  QStringList expected{"Alarms", "Android", "DCIM",     "Documents", "Download",
                       "Movies", "Music",   "Pictures", "Podcasts",  "Ringtones"};
  ASSERT_EQ(lines(), expected);
  EXPECT_EQ(namesOf(*row->folders()), expected);

  reported([&] {
    const Entry books = center->phone()->device->mkdir(firstStorage(), QStringLiteral("/Books"));
    PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectAdded, books.handle);
  });
  expected.insert(2, "Books");
  EXPECT_EQ(lines(), expected);
  reported([&] { mock(R"({"cmd":"add_file","path":"Books/c.txt","size":1})"); });
  reported([&] { mock(R"({"cmd":"add_file","path":"Music/d.mp3","size":1})"); });
  reported([&] {
    const Entry camera = center->phone()->device->mkdir(firstStorage(), QStringLiteral("/camera"));
    PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectAdded, camera.handle);
  });
  expected.insert(3, "camera");
  EXPECT_EQ(lines(), expected);
  reported([&] { mock(R"({"cmd":"remove_file","path":"Music"})"); });
  expected.removeAll("Music");
  EXPECT_EQ(lines(), expected);
  // A rename that moves the folder moves its line, which keeps the focus.
  shown().value("Books")->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(shown().value("Books")->hasFocus());
  reported([&] {
    PhoneDevice &device = *center->phone()->device;
    const Entry books = device.renameObject(device.stat(firstStorage(), QStringLiteral("/Books")), "Novels");
    PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, books.handle);
  });
  expected.removeAll("Books");
  expected.insert(expected.indexOf("Movies") + 1, "Novels");
  EXPECT_EQ(lines(), expected);
  ASSERT_TRUE(shown().value("Novels"));
  EXPECT_TRUE(shown().value("Novels")->hasFocus());
  sidebarClick(shown().value("Novels"));
  EXPECT_EQ(model->location(), folder(QStringLiteral("/Novels")));
  EXPECT_TRUE(shown().value("Novels")->isSelected());
  model->go(folder(QStringLiteral("/")));
  settle();
  const Shown beforeEdit = shown();
  model->edits().newFolder();
  ASSERT_TRUE(waitUntil([&] { return lines().contains("untitled folder"); }));
  settle();
  keptFrom(beforeEdit);
  expected << "untitled folder";
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(listings->load(), 1) << "no listing of the root again";
  // What the lines show is what a listing of the root shows.
  row->refresh();
  ASSERT_TRUE(waitUntil([&] { return listings->load() == 2 && row->folders().has_value(); }));
  settle();
  EXPECT_EQ(lines(), expected);
}

// The owner holds the root as listed, files and hidden names too; the lines
// show its folders whose names don't begin with ".". A change the owner can't
// place, something in a top-level folder it doesn't hold (made with it, its
// own making untold), lists the root again, whose difference alone the lines
// take.
TEST_F(SidebarTest, TheLinesShowTheOwnersVisibleFolders) {
  openSidebar(fixtureWith({"DCIM/a.jpg", "Music/b.mp3", ".hidden/c.txt", "notes.txt"}));
  StorageRow *row = sidebar->storageRows().front();
  const auto listings = countListings(row);
  row->setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value() && !row->folderLines().isEmpty(); }));
  settle();
  const auto lines = [&] { return sidebarLineTitles(row->folderLines()); };
  ASSERT_TRUE(lines().contains("Music"));
  ASSERT_FALSE(lines().contains(".hidden"));
  ASSERT_FALSE(lines().contains("notes.txt"));
  const auto renamed = [&](const QString &path, const QString &name) {
    return [this, path, name] {
      PhoneDevice &device = *center->phone()->device;
      const Entry now = device.renameObject(device.stat(firstStorage(), path), name);
      PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, now.handle);
    };
  };
  const auto made = [&](const QString &path) {
    return [this, path] {
      const Entry now = center->phone()->device->mkdir(firstStorage(), path);
      PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectAdded, now.handle);
    };
  };
  const auto added = [&](const QString &path) {
    return [this, path] { center->mock(QStringLiteral(R"({"cmd":"add_file","path":"%1","size":1})").arg(path)); };
  };
  // A folder made without a word of it (its listing read, so that the
  // phone's word of the file inside tells the file's path), then a file in it.
  const auto addedInNew = [&](const QString &folder, const QString &file) {
    return [this, added, folder, file] {
      PhoneDevice &device = *center->phone()->device;
      device.mkdir(firstStorage(), QLatin1Char('/') + folder);
      device.list(firstStorage(), QLatin1Char('/') + folder);
      added(folder + QLatin1Char('/') + file)();
    };
  };
  struct Case {
    const char *name;
    std::function<void()> change;
    QString comes; // a line that comes
    QString goes;  // a line that goes
    int listings;  // of the root, in all
  };
  const std::vector<Case> cases{
      {"a folder renamed to a hidden name", renamed("/Music", ".Music"), {}, "Music", 1},
      {"a hidden folder renamed to a shown name", renamed("/.hidden", "Shown"), "Shown", {}, 1},
      {"a hidden folder made", made("/.cache"), {}, {}, 1},
      {"a file at the root", added("todo.txt"), {}, {}, 1},
      {"a file in a hidden folder held", added(".Music/e.mp3"), {}, {}, 1},
      {"a file in a folder made with it", addedInNew("Fresh", "x.txt"), "Fresh", {}, 2},
      {"a file in a hidden folder made with it", addedInNew(".new", "y.txt"), {}, {}, 3},
      {"a file in a folder the phone made with it, never listed", added("Aardvark/one.txt"), "Aardvark", {}, 4},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(one.name);
    const QList<SidebarLine *> before = row->folderLines();
    const std::int64_t revision = center->revision();
    one.change();
    ASSERT_TRUE(waitUntil([&] { return center->revision() > revision; }));
    settle();
    const QStringList now = lines();
    if (!one.comes.isEmpty()) {
      EXPECT_TRUE(now.contains(one.comes));
    }
    if (!one.goes.isEmpty()) {
      EXPECT_FALSE(now.contains(one.goes));
    }
    EXPECT_EQ(now.size(), before.size() + (one.comes.isEmpty() ? 0 : 1) - (one.goes.isEmpty() ? 0 : 1));
    for (SidebarLine *line : row->folderLines())
      if (line->title() != one.comes) {
        EXPECT_TRUE(before.contains(line)) << line->title().toStdString() << "'s line was made again";
      }
    EXPECT_EQ(listings->load(), one.listings);
    for (const QString &title : now)
      EXPECT_FALSE(title.startsWith(u'.')) << title.toStdString();
  }
}

// The lines stand in the owner's order, by name with numbers read as numbers
// as the window sorts, whatever order the listing came in.
TEST_F(SidebarTest, TheLinesStandInTheOwnersOrder) {
  openWindow(fixtureWith({"DCIM/a.jpg"}));
  StorageRow row(model.get(), *center, center->phone()->storages.front());
  row.setLister([](const ConnectedPhone &, std::uint32_t) {
    return std::vector<Entry>{sidebarFolder(QStringLiteral("a.txt"), false), sidebarFolder(QStringLiteral("b10")),
                              sidebarFolder(QStringLiteral("b9")), sidebarFolder(QStringLiteral("A"))};
  });
  row.setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row.folders().has_value(); }));
  const QStringList order{"A", "b9", "b10"};
  EXPECT_EQ(sidebarLineTitles(row.folderLines()), order);
  EXPECT_EQ(namesOf(*row.folders()), order);
}

// Hovering a storage shows its free space only where its whole name still
// fits beside it: the name is never squeezed for it.
TEST_F(SidebarTest, TheFreeSpaceGivesWayToTheStorageName) {
  openSidebar(fixtureWith({"DCIM/a.jpg", "sd:Music/b.mp3"}, true));
  ASSERT_EQ(sidebar->storageRows().size(), 2);
  for (const int width : {SidebarView::minimumWidth, SidebarView::idealWidth, SidebarView::maximumWidth}) {
    sidebar->resize(width, 600);
    for (StorageRow *row : sidebar->storageRows()) {
      SidebarLine *line = row->storageLine();
      SCOPED_TRACE(QStringLiteral("%1 at %2").arg(line->title()).arg(width).toStdString());
      QApplication::processEvents();
      const QStringList unhovered = line->titleLabel()->visibleLines();
      if (width >= SidebarView::idealWidth) {
        EXPECT_EQ(unhovered, QStringList{line->title()});
      }
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(line, &enter);
      QApplication::processEvents();
      EXPECT_EQ(line->titleLabel()->visibleLines(), unhovered);
      if (line->showsTrailingText()) {
        const QRect free = line->trailingLabel()->geometry();
        EXPECT_GE(free.left(), line->titleLabel()->geometry().left() + line->titleLabel()->sizeHint().width());
        EXPECT_LE(free.right(), line->contentsRect().right());
      }
      // At the widest the name leaves room for the free space.
      if (width == SidebarView::maximumWidth) {
        EXPECT_TRUE(line->showsTrailingText());
      }
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(line, &leave);
      EXPECT_FALSE(line->showsTrailingText());
    }
  }
}

TEST_F(SidebarTest, EveryLineWorksFromTheKeyboard) {
  openSidebar(fixtureWith({"DCIM/a.jpg", "Music/b.mp3"}));
  sidebar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
  StorageRow *row = sidebar->storageRows().front();
  const auto press = [](Qt::Key key) {
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, key);
  };

  // The sidebar is one stop for Tab: the line of the window's place, else
  // the first, the storage line; the other lines are reached by the arrows
  // (below). The line shows that it has the focus.
  EXPECT_TRUE(row->storageLine()->focusPolicy() & Qt::TabFocus);
  for (SidebarLine *line : {sidebar->shortcutRows()[0]->line(), sidebar->disconnectButton()})
    EXPECT_FALSE(line->focusPolicy() & Qt::TabFocus) << line->title().toStdString();
  row->storageLine()->clearFocus();
  const QImage unfocused = row->storageLine()->grab().toImage();
  row->storageLine()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(row->storageLine()->hasFocus());
  EXPECT_NE(row->storageLine()->grab().toImage(), unfocused);

  // Right opens the storage; Down walks into its folders; Return opens one.
  press(Qt::Key_Right);
  EXPECT_TRUE(row->expanded());
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value() && row->folderLines().size() >= 2; }));
  QApplication::processEvents(); // the new lines take their places
  press(Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), row->folderLines()[0]);
  press(Qt::Key_Return);
  EXPECT_EQ(model->location(), folder(QStringLiteral("/") + row->folderLines()[0]->title()));

  // On through the shortcuts (Space opens one) to Disconnect.
  row->folderLines().back()->setFocus();
  press(Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), sidebar->shortcutRows()[0]->line());
  press(Qt::Key_Down);
  press(Qt::Key_Space);
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::screenshots));
  for (int down = 0; down < 4; ++down)
    press(Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), sidebar->disconnectButton());
  press(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), sidebar->shortcutRows()[3]->line());

  // Left from a folder goes back to its storage; Left there closes it.
  row->folderLines()[1]->setFocus();
  press(Qt::Key_Left);
  EXPECT_TRUE(row->storageLine()->hasFocus());
  press(Qt::Key_Left);
  EXPECT_FALSE(row->expanded());
}

// The arrows walk every row in the order shown, the folders of an open
// storage included (the sidebar is one stop of Tab in a window); Return or
// Space opens the row with the focus.
TEST_F(SidebarTest, TheArrowsWalkEveryRowInTheOrderShown) {
  openSidebar(fixtureWith({"DCIM/a.jpg", "Music/b.mp3", "sd:Movies/c.mp4"}, true));
  sidebar->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
  ASSERT_EQ(sidebar->storageRows().size(), 2);
  StorageRow *internal = sidebar->storageRows()[0];
  StorageRow *card = sidebar->storageRows()[1];
  // The card opens before the internal storage, so its folders are made
  // last.
  for (StorageRow *row : {card, internal}) {
    row->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return row->folders().has_value() && !row->folderLines().isEmpty(); }));
  }
  QApplication::processEvents();

  QList<QWidget *> expected;
  for (StorageRow *row : {internal, card}) {
    expected << row->storageLine();
    for (SidebarLine *line : row->folderLines())
      expected << line;
  }
  for (ShortcutRow *row : sidebar->shortcutRows())
    expected << row->line();
  expected << sidebar->disconnectButton();

  internal->storageLine()->setFocus(Qt::OtherFocusReason);
  QList<QWidget *> walked{QApplication::focusWidget()};
  for (qsizetype i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    walked << QApplication::focusWidget();
  }
  EXPECT_EQ(walked, expected);
  // Up walks back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), expected[expected.size() - 2]);

  // Return or Space opens whichever row has the focus.
  const struct {
    SidebarLine *line;
    Qt::Key key;
    std::optional<Location> opens;
  } sidebarOpenCases[] = {
      {card->storageLine(), Qt::Key_Return, Location::folder(card->storage().id, "/")},
      {card->folderLines()[0], Qt::Key_Space, Location::folder(card->storage().id, "/Movies")},
      {sidebar->shortcutRows()[3]->line(), Qt::Key_Return, Location::shortcut(Shortcut::documents)},
      {internal->storageLine(), Qt::Key_Space, folder("/")},
  };
  for (const auto &c : sidebarOpenCases) {
    SCOPED_TRACE(c.line->title().toStdString());
    model->go(Location::shortcut(Shortcut::downloads));
    c.line->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c.line, c.key);
    EXPECT_EQ(model->location(), c.opens);
  }
  sidebar->disconnectButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sidebar->disconnectButton(), Qt::Key_Return);
  EXPECT_EQ(sidebar->sectionTitles(), QStringList{QStringLiteral("Shortcuts")});
}

TEST_F(SidebarTest, DropsCopyIntoTheLineAndShortcutsRefuse) {
  FakeTransferCenter transfers;
  openSidebar(fixtureWith({"DCIM/a.jpg"}));
  StorageRow *row = sidebar->storageRows().front();
  row->setExpanded(true);
  ASSERT_TRUE(waitUntil([&] { return row->folders().has_value(); }));
  const QStringList folders = sidebarLineTitles(row->folderLines());
  SidebarLine *dcim = row->folderLines()[folders.indexOf(QStringLiteral("DCIM"))];
  const auto files = sidebarFiles();

  EXPECT_TRUE(sidebarDrag(row->storageLine(), *files, false));
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, QStringLiteral("Copy to Internal storage"));
  EXPECT_FALSE(model->sheets().dropHint()->forbidden);
  sidebarLeave(row->storageLine());
  EXPECT_FALSE(model->sheets().dropHint());

  // Into the line's folder, whatever the window shows.
  model->go(Location::shortcut(Shortcut::documents));
  EXPECT_TRUE(sidebarDrag(dcim, *files, true));
  EXPECT_FALSE(model->sheets().dropHint());
  // The names in the folder are looked at before the copy starts.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return transfers.copies.size() == 1u; }));
  EXPECT_EQ(transfers.copies.front().folder, QStringLiteral("/DCIM"));
  EXPECT_EQ(transfers.copies.front().storage, row->storage().id);
  EXPECT_EQ(transfers.copies.front().urls, files->urls());
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::documents));

  // Phone items of this window are no files of this computer.
  EXPECT_FALSE(sidebarDrag(dcim, *sidebarFiles(true), true));
  EXPECT_EQ(transfers.copies.size(), 1u);

  ShortcutRow *photos = sidebar->shortcutRows().front();
  EXPECT_FALSE(sidebarDrag(photos, *files, false));
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, QStringLiteral("Shortcuts can't take files. Drop on a folder."));
  EXPECT_TRUE(model->sheets().dropHint()->forbidden);
  QDropEvent release(QPointF(10, 5), Qt::CopyAction, files.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(photos, &release);
  EXPECT_FALSE(model->sheets().dropHint());
  EXPECT_EQ(transfers.copies.size(), 1u);
}

TEST_F(SidebarTest, ShortcutMenuExplainsTheGatheredFolders) {
  FakeDialogs dialogs;
  openSidebar(fixtureWith({"DCIM/a.jpg"}));
  sidebar->shortcutRows().front()->showFoldersIncluded();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked.front().alert.message,
            QStringLiteral("Photos & Videos gathers files from these folders on every storage"));
  EXPECT_EQ(dialogs.asked.front().alert.informativeText,
            QStringLiteral("/DCIM and its folders\n/Pictures and its folders\n/Movies and its folders\n"
                           "/Screenshots and its folders"));
  EXPECT_TRUE(dialogs.asked.front().alert.buttons.isEmpty());
  EXPECT_EQ(ShortcutRow::menuTitles(), (QStringList{"Refresh", "Show Folders Included\u2026"}));
  EXPECT_EQ(StorageRow::menuTitles(), (QStringList{"Properties", "Refresh", "Back Up Phone\u2026"}));
}

// Storage-row listings that end out of order: only the latest, and only for
// the phone still open, may fill the row.
TEST_F(SidebarTest, OnlyTheLatestListingForTheOpenPhoneCounts) {
  openWindow(fixtureWith({"DCIM/a.jpg"}));
  StorageRow row(model.get(), *center, center->phone()->storages.front());

  auto firstDone = std::make_shared<std::promise<void>>();
  std::shared_future<void> firstGate = firstDone->get_future().share();
  auto calls = std::make_shared<std::atomic<int>>(0);
  row.setLister([calls, firstGate](const ConnectedPhone &, std::uint32_t) {
    const int call = ++*calls;
    if (call == 1) {
      firstGate.wait();
      return std::vector<Entry>{sidebarFolder(QStringLiteral("Stale"))};
    }
    if (call == 3)
      throw PhoneError(3, QStringLiteral("disconnected"), QStringLiteral("The phone was disconnected"));
    return std::vector<Entry>{sidebarFolder(QStringLiteral("Fresh")), sidebarFolder(QStringLiteral("file.txt"), false)};
  });

  row.setExpanded(true); // the first listing, held
  ASSERT_TRUE(waitUntil([&] { return calls->load() == 1; }));
  row.refresh(); // the second, which ends first
  ASSERT_TRUE(waitUntil([&] { return row.folders().has_value(); }));
  EXPECT_EQ(namesOf(*row.folders()), QStringList{QStringLiteral("Fresh")});
  firstDone->set_value();
  settle();
  EXPECT_EQ(namesOf(*row.folders()), QStringList{QStringLiteral("Fresh")});
  EXPECT_EQ(sidebarLineTitles(row.folderLines()), QStringList{QStringLiteral("Fresh")});

  // A failed listing shows no folders.
  row.refresh();
  ASSERT_TRUE(waitUntil([&] { return row.folders().has_value(); }));
  EXPECT_TRUE(row.folders()->empty());

  // A listing that ends after another phone was opened changes nothing.
  auto heldDone = std::make_shared<std::promise<void>>();
  std::shared_future<void> heldGate = heldDone->get_future().share();
  row.setLister([heldGate](const ConnectedPhone &, std::uint32_t) {
    heldGate.wait();
    return std::vector<Entry>{sidebarFolder(QStringLiteral("Other phone's"))};
  });
  row.setExpanded(false);
  row.refresh();
  row.setExpanded(true);
  const std::shared_ptr<ConnectedPhone> first = center->phone();
  auto other = std::make_shared<ConnectedPhone>(QStringLiteral("other"), first->device, first->details, first->storages,
                                                std::nullopt);
  PhoneCenterAccess::setPhone(*center, other);
  heldDone->set_value();
  settle();
  EXPECT_FALSE(row.folders());
  PhoneCenterAccess::setPhone(*center, first);
}

namespace {

// Alerts that let the phone change while they show.
class SidebarChangingDialogs final : public Dialogs {
public:
  SidebarChangingDialogs() { Dialogs::setShared(this); }
  ~SidebarChangingDialogs() override { Dialogs::setShared(nullptr); }
  QCoro::Task<AlertAnswer> alert(Alert, QWidget *) override { co_return AlertAnswer{}; }
  AlertAnswer runModal(const Alert &alert) override {
    shown << alert.message;
    if (whileShown)
      whileShown();
    return {};
  }
  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions, QWidget *) override { co_return QList<QUrl>{}; }
  void beep() override {}

  std::function<void()> whileShown;
  QStringList shown;
};

} // namespace

// The phone locks while a row's menu, or the alert one of its items opened,
// is open: the sidebar drops the row, and nothing may touch it afterwards.
TEST_F(SidebarTest, ARowsMenuOrAlertOutlivesItsRowWhenThePhoneLocks) {
  SidebarChangingDialogs dialogs;
  StorageInfoAlert storageInfo(*center);
  StorageInfoAlertInterface::setShared(&storageInfo);
  const auto restore = qScopeGuard([] { StorageInfoAlertInterface::setShared(nullptr); });
  openSidebar(fixtureWith({"DCIM/a.jpg"}));
  ASSERT_TRUE(waitUntil([&] { return !sidebar->storageRows().isEmpty(); }));
  const auto lockAndSettle = [&] {
    mock(R"({"cmd":"lock"})");
    ASSERT_TRUE(waitUntil([&] { return !center->state().is(PhoneState::Kind::ready); }));
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  };
  const auto unlock = [&] {
    mock(R"({"cmd":"unlock"})");
    ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::ready); }));
    ASSERT_TRUE(waitUntil([&] { return !sidebar->storageRows().isEmpty(); }));
    settle();
  };
  const auto openMenu = [](QWidget *row) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 5), row->mapToGlobal(QPoint(20, 5)));
    QCoreApplication::sendEvent(row, &event);
  };

  struct Case {
    const char *name;
    std::function<QWidget *()> row;
    QString item;
    QString alert;
  };
  const std::vector<Case> cases{
      {"storage", [&]() -> QWidget * { return sidebar->storageRows().front(); }, QStringLiteral("Properties"), {}},
      {"shortcut", [&]() -> QWidget * { return sidebar->shortcutRows().front(); },
       QStringLiteral("Show Folders Included\u2026"),
       QStringLiteral("Photos & Videos gathers files from these folders on every storage")}};
  for (const Case &one : cases) {
    SCOPED_TRACE(one.name);
    // The menu is open when the phone locks.
    QPointer<QWidget> row = one.row();
    bool locked = false;
    QTimer::singleShot(0, [&] {
      lockAndSettle();
      locked = true;
      if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    });
    openMenu(row);
    ASSERT_TRUE(waitUntil([&] { return locked; }));
    settle();
    EXPECT_FALSE(row) << "the row is gone";
    EXPECT_FALSE(QApplication::activePopupWidget()) << "and its menu with it";
    unlock();

    // The alert of one of its items shows when the phone locks.
    row = one.row();
    dialogs.shown.clear();
    dialogs.whileShown = [&] { lockAndSettle(); };
    QTimer::singleShot(0, [&] {
      if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        for (QAction *action : menu->actions())
          if (AccessibleWords::menuItemName(action->text()) == one.item)
            action->trigger();
    });
    openMenu(row);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.isEmpty(); }));
    settle();
    dialogs.whileShown = nullptr;
    EXPECT_FALSE(row);
    if (!one.alert.isEmpty()) {
      EXPECT_EQ(dialogs.shown.front(), one.alert);
    }
    if (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
    unlock();
  }
}

// A screen reader reads each sidebar line as one element: the storage as a
// tree item with its free space, expandable; the shortcuts as list items,
// the Photos one with its badge; Disconnect as a button. The badge and the
// glyph are not read on their own, and pressing a line does its click.
TEST_F(SidebarTest, ScreenReadersReadEachLineAsOneNamedElement) {
  // As with a screen reader listening: the rows are read while being made.
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  openSidebar(fixtureWith({"DCIM/a.jpg", "Documents/b.txt", "sd:Music/c.mp3"}, true));
  center->setNewCount(3);
  ASSERT_EQ(sidebar->storageRows().size(), 2);
  struct Seen {
    QWidget *line;
    QAccessible::Role role;
    QString name;
    QString value;
  };
  StorageRow *internal = sidebar->storageRows().front();
  const std::vector<Seen> table = {
      {internal->storageLine(), QAccessible::TreeItem, "Internal storage", freeSpaceText(internal->storage().free)},
      {sidebar->storageRows().back()->storageLine(), QAccessible::TreeItem, "SD card",
       freeSpaceText(sidebar->storageRows().back()->storage().free)},
      {sidebar->shortcutRows()[0]->line(), QAccessible::ListItem, "Photos & Videos", "3 new items"},
      {sidebar->shortcutRows()[1]->line(), QAccessible::ListItem, "Screenshots", ""},
      {sidebar->shortcutRows()[2]->line(), QAccessible::ListItem, "Downloads", ""},
      {sidebar->shortcutRows()[3]->line(), QAccessible::ListItem, "Documents", ""},
      {sidebar->disconnectButton(), QAccessible::Button, "Disconnect", ""},
  };
  for (const Seen &seen : table) {
    SCOPED_TRACE(seen.name.toStdString());
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(seen.line);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), seen.role);
    EXPECT_EQ(element->text(QAccessible::Name), seen.name);
    EXPECT_EQ(element->text(QAccessible::Value), seen.value);
    EXPECT_EQ(element->childCount(), 0) << "the glyph, title and badge are one element";
    EXPECT_TRUE(element->state().focusable);
    EXPECT_TRUE(element->actionInterface() &&
                element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  QAccessibleInterface *storage = QAccessible::queryAccessibleInterface(internal->storageLine());
  EXPECT_TRUE(storage->state().expandable);
  EXPECT_FALSE(storage->state().expanded);
  EXPECT_TRUE(storage->state().selected);
  internal->setExpanded(true);
  EXPECT_TRUE(storage->state().expanded);

  // Pressing Documents goes there, as a click does.
  QAccessibleInterface *documents = QAccessible::queryAccessibleInterface(sidebar->shortcutRows()[3]->line());
  documents->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(model->location(), Location::shortcut(Shortcut::documents));
  EXPECT_TRUE(documents->state().selected);
}

// The glyphs of the storages and of Disconnect take the secondary colour of
// the appearance shown, also after a switch while the sidebar is open.
TEST_F(SidebarTest, StorageAndDisconnectGlyphsFollowTheAppearance) {
  auto restore = qScopeGuard([] { Theme::setAppearance(Appearance::system); });
  Theme::setAppearance(Appearance::dark);
  openSidebar(fixtureWith({"DCIM/a.jpg", "sd:Music/c.mp3"}, true));
  QList<SidebarLine *> lines{sidebar->disconnectButton()};
  for (StorageRow *row : sidebar->storageRows())
    lines << row->storageLine();
  ASSERT_EQ(lines.size(), 3);
  auto glyphs = [&] {
    QList<QColor> colors;
    for (SidebarLine *line : lines)
      colors << line->findChild<SymbolView *>()->color();
    return colors;
  };
  for (const Appearance appearance : {Appearance::dark, Appearance::light, Appearance::dark}) {
    Theme::setAppearance(appearance);
    QCoreApplication::processEvents();
    const QColor expected = Theme::secondaryLabel(sidebar.get());
    for (const QColor &color : glyphs())
      EXPECT_EQ(color, expected) << (appearance == Appearance::dark ? "dark" : "light");
  }
}

// With a big desktop font the sidebar asks for the room its titles need, so
// "Photos & Videos" shows whole; at the usual font it keeps its ideal width.
TEST_F(SidebarTest, TheSidebarTakesTheRoomItsTitlesNeed) {
  openSidebar(fixtureWith({"DCIM/a.jpg"}));
  EXPECT_EQ(sidebar->sizeHint().width(), SidebarView::idealWidth);
  const QFont before = QApplication::font();
  auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  QFont big = before;
  big.setPointSizeF(before.pointSizeF() * 3);
  QApplication::setFont(big);
  SidebarView bigger(model.get(), *center);
  const int wide = bigger.sizeHint().width();
  EXPECT_GT(wide, SidebarView::maximumWidth);
  EXPECT_GE(bigger.QWidget::maximumWidth(), wide);
  bigger.resize(wide, 600);
  bigger.show();
  QCoreApplication::processEvents();
  for (ShortcutRow *row : bigger.shortcutRows())
    EXPECT_EQ(row->line()->titleLabel()->visibleLines(), QStringList{row->line()->title()});
}

// A badge that grows to 100,000 new photos widens the sidebar's column in
// its split view, so "Photos & Videos" stays whole beside it.
TEST_F(SidebarTest, AGrowingBadgeWidensTheColumnRatherThanCutTheTitle) {
  openWindow(fixtureWith({"DCIM/a.jpg"}));
  QSplitter split(Qt::Horizontal);
  auto *view = new SidebarView(model.get(), *center);
  split.addWidget(view);
  split.addWidget(new QWidget);
  split.resize(1000, 500);
  split.setSizes({SidebarView::idealWidth, 1000 - SidebarView::idealWidth});
  split.show();
  QCoreApplication::processEvents();
  center->setNewCount(100000);
  for (int k = 0; k < 5; ++k)
    QCoreApplication::processEvents();
  ShortcutRow *photos = view->shortcutRows().front();
  ASSERT_TRUE(photos->badge());
  EXPECT_EQ(photos->line()->titleLabel()->visibleLines(), QStringList{photos->line()->title()});
  EXPECT_GE(view->width(), view->neededWidth());
}
