// The column view: up to three folders of the path with the open folder
// highlighted, clicks that go to folders or select files of the last
// column, the preview of the selected file, the list at a shortcut, hidden
// names, and files of this computer dropped on a column.

#include "model/browser/ColumnListings.h"
#include "model/browser/CopyQuestions.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntryOrder.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/phone/PhoneCenterSupport.h"
#include "model/transfer/CopySheetModel.h"
#include "views/files/ListBrowserSupport.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/text/Formatting.h"
#include "views/design/InfoGrid.h"
#include "views/design/Theme.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/ColumnPreview.h"
#include "views/files/ColumnRenameField.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDragSource.h"
#include "views/files/ListBrowser.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace vantorell;

namespace {

class ColumnBrowserTest : public vantorell::testing::FileViewTest {
protected:
  void dropViews() override { columns.reset(); }

  QByteArray tree() {
    return viewFixture({"Top/a.txt", "Top/Mid/other.txt", "Top/Mid/.hidden", "Top/Mid/Deep/notes.txt",
                        ViewFile("Top/Mid/Deep/photo.jpg", true), "Top/Mid/Deep/song.mp3", "Top/Mid/Deep/Sub/x.txt"});
  }
  // The column view at `path` of `fixture` (the tree without one).
  void openColumns(const QString &path, const QByteArray &fixture = {}) {
    defaults.store().set(QStringLiteral("view.mode"), QStringLiteral("columns"));
    openAt(fixture.isEmpty() ? tree() : fixture, path);
    model->setViewMode(ViewMode::columns);
    model->listing().reload();
    settle();
    columns = std::make_unique<ColumnBrowser>(model.get(), *thumbnails, *facts);
    columns->resize(1000, 400);
    columns->show();
    QCoreApplication::processEvents();
  }
  void goTo(const QString &path) {
    model->go(folder(path));
    settle();
    QCoreApplication::processEvents();
  }
  QStringList paths() const {
    QStringList shown;
    for (const ColumnBrowserList *column : columns->columns())
      shown << column->rows().path();
    return shown;
  }
  ColumnBrowserList &column(size_t k) const { return *columns->columns().at(k); }
  // The entry named `name` in column `k`.
  Entry inColumn(size_t k, const QString &name) const {
    for (const Entry &entry : column(k).rows().sorted())
      if (entry.name == name)
        return entry;
    ADD_FAILURE() << "not in column: " << name.toStdString();
    return {};
  }
  QPoint rowCenter(size_t k, const QString &name) const { return column(k).rowRect(inColumn(k, name).id()).center(); }
  void clickRow(size_t k, const QString &name) {
    const QPoint point = rowCenter(k, name);
    QWidget *viewport = column(k).viewport();
    press(viewport, point);
    release(viewport, point);
    settle();
  }
  bool highlighted(size_t k, const QString &name) const {
    return column(k).rows().highlighted(column(k).rows().row(inColumn(k, name).id()));
  }

  // Where the keys go: the column with the focus, else the view.
  QWidget *keys() const {
    QWidget *focus = QApplication::focusWidget();
    return focus && columns->isAncestorOf(focus) ? focus : columns.get();
  }

  std::unique_ptr<ColumnBrowser> columns;
};

TEST_F(ColumnBrowserTest, ShowsUpToThreeFoldersOfThePathWithTheWayHighlighted) {
  openColumns("/");
  EXPECT_EQ(paths(), QStringList{"/"});
  goTo("/Top");
  EXPECT_EQ(paths(), (QStringList{"/", "/Top"}));
  goTo("/Top/Mid/Deep");
  ASSERT_EQ(paths(), (QStringList{"/Top", "/Top/Mid", "/Top/Mid/Deep"}));
  EXPECT_EQ(column(0).width(), 220);
  EXPECT_EQ(columns->preview().width(), 240);

  // Earlier columns highlight the folder on the way; the last its selection.
  EXPECT_TRUE(highlighted(0, "Mid"));
  EXPECT_FALSE(highlighted(0, "a.txt"));
  EXPECT_TRUE(highlighted(1, "Deep"));
  EXPECT_FALSE(highlighted(2, "Sub"));
  model->selection().setIds({inColumn(2, "photo.jpg").id()});
  EXPECT_TRUE(highlighted(2, "photo.jpg"));
  EXPECT_FALSE(highlighted(2, "notes.txt"));

  // On screen: the way in the chip hover colour, the selection in the accent.
  QCoreApplication::processEvents();
  const QImage first = column(0).viewport()->grab().toImage();
  const QPoint mid = rowCenter(0, "Mid");
  const QPoint a = rowCenter(0, "a.txt");
  EXPECT_NE(first.pixelColor(mid.x() + 90, mid.y()), first.pixelColor(a.x() + 90, a.y()));
  const QImage last = column(2).viewport()->grab().toImage();
  const QPoint photo = rowCenter(2, "photo.jpg");
  EXPECT_EQ(last.pixelColor(photo.x() + 95, photo.y() + 9), Theme::accent(&column(2)));
}

TEST_F(ColumnBrowserTest, ClicksGoToFoldersAndSelectFilesOfTheLastColumnOnly) {
  openColumns("/Top/Mid/Deep");
  ASSERT_EQ(columns->columns().size(), 3u);

  clickRow(0, "a.txt");
  EXPECT_TRUE(model->selection().ids().isEmpty());
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));

  clickRow(2, "photo.jpg");
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{inColumn(2, "photo.jpg").id()});
  ASSERT_TRUE(columns->preview().entry());
  EXPECT_EQ(columns->preview().nameLabel()->text(), "photo.jpg");

  // Not arranged again for a click: only the entries and the order change
  // a column's rows. Another order is one layout change, and the earlier
  // columns take it too.
  QSignalSpy resets(&column(2).rows(), &QAbstractItemModel::modelReset);
  QSignalSpy layouts(&column(2).rows(), &QAbstractItemModel::layoutChanged);
  clickRow(2, "notes.txt");
  EXPECT_EQ(resets.size() + layouts.size(), 0);
  model->arrangement().setAscending(false);
  settle();
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(layouts.size(), 1);
  EXPECT_EQ(column(2).rows().sorted(), *model->rows().snapshot());
  EXPECT_EQ(column(0).rows().sorted(),
            EntryOrder::sorted(*model->columnListings().columns()[0].owner->items(), SortKey::name, false));
  EXPECT_EQ(column(0).rows().entry(0).name, "Mid") << "folders first";
  model->arrangement().setAscending(true);

  clickRow(0, "Mid");
  EXPECT_EQ(model->location(), folder("/Top/Mid"));
  EXPECT_EQ(paths(), (QStringList{"/", "/Top", "/Top/Mid"}));
}

// The column view takes the file views' keys over its last column: Up and
// Down choose, Return opens, F2 renames, Delete asks, Backspace and Alt+Up
// go up, Alt+Left and Alt+Right go back and forward, Ctrl+H shows hidden
// files; a key pressed in the rename field stays there.
TEST_F(ColumnBrowserTest, TakesTheFileViewsKeysOverTheLastColumn) {
  vantorell::testing::FakeDialogs dialogs;
  std::vector<QString> opened;
  EntryActions::setOpener([&](const Entry &entry, bool) { opened.push_back(entry.name); });
  openColumns("/Top/Mid/Deep");
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(columns.get(), &event);
    settle();
    QCoreApplication::processEvents();
    return event.isAccepted();
  };
  auto selected = [&] {
    QStringList names;
    for (const Entry &entry : model->selection().selectedEntries())
      names << entry.name;
    return names;
  };
  EXPECT_EQ(columns->focusPolicy(), Qt::StrongFocus);

  // Down from nothing takes the first row: the folder Sub, which opens in
  // the next column while the keys stay in this one.
  EXPECT_TRUE(press(Qt::Key_Down));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep/Sub"));
  EXPECT_EQ(columns->keyColumnPath(), "/Top/Mid/Deep");
  EXPECT_TRUE(selected().isEmpty());
  EXPECT_TRUE(press(Qt::Key_Down));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));
  EXPECT_TRUE(press(Qt::Key_Down));
  EXPECT_EQ(selected(), QStringList{"photo.jpg"});
  EXPECT_TRUE(press(Qt::Key_Up));
  EXPECT_EQ(selected(), QStringList{"notes.txt"});

  // Return opens a file with its application.
  EXPECT_TRUE(press(Qt::Key_Return, {}, "\r"));
  EXPECT_EQ(opened, std::vector<QString>{"notes.txt"});
  press(Qt::Key_Up);
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep/Sub"));
  EXPECT_EQ(paths().back(), "/Top/Mid/Deep/Sub");

  // Up, back and forward.
  EXPECT_TRUE(press(Qt::Key_Backspace, {}, "\b"));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));
  EXPECT_TRUE(press(Qt::Key_Left, Qt::AltModifier));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep/Sub"));
  EXPECT_TRUE(press(Qt::Key_Right, Qt::AltModifier));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));
  EXPECT_TRUE(press(Qt::Key_Up, Qt::AltModifier));
  EXPECT_EQ(model->location(), folder("/Top/Mid"));

  // Ctrl+H brings the hidden names into the columns; F5 reads again.
  const bool hidden = Prefs::showHidden();
  EXPECT_TRUE(press(Qt::Key_H, Qt::ControlModifier, "\b"));
  EXPECT_EQ(Prefs::showHidden(), !hidden);
  EXPECT_EQ(inColumn(2, ".hidden").name, ".hidden");
  EXPECT_TRUE(press(Qt::Key_H, Qt::ControlModifier, "\b"));
  EXPECT_TRUE(press(Qt::Key_F5));

  // F2 renames the selected file; a key in its field stays there.
  model->selection().setIds({inColumn(2, "other.txt").id()});
  EXPECT_TRUE(press(Qt::Key_F2));
  EXPECT_EQ(model->edits().renaming(), inColumn(2, "other.txt").id());
  ColumnRenameField *field = column(2).renameField();
  ASSERT_TRUE(field);
  auto *edit = field->findChild<QLineEdit *>();
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F5);
  QTest::keyClick(edit, Qt::Key_Right, Qt::AltModifier);
  settle();
  EXPECT_EQ(model->edits().renaming(), inColumn(2, "other.txt").id());
  EXPECT_EQ(model->location(), folder("/Top/Mid"));
  // In a window with a button after the columns, as in the browser.
  QWidget window;
  auto *row = new QHBoxLayout(&window);
  row->addWidget(columns.get());
  row->addWidget(new QPushButton(QStringLiteral("After"), &window));
  const auto unparent = qScopeGuard([&] { columns->setParent(nullptr); });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(model->edits().renaming());
  // The columns have the keys again, in the column they act in.
  EXPECT_TRUE(columns->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), columns->columns().back());

  // Delete asks first.
  EXPECT_TRUE(press(Qt::Key_Delete));
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EntryActions::setOpener({});
}

// With the keys in an earlier column, a typed name chooses its entry in that
// column (a space and punctuation part of it), and the menu key opens the
// menu of the folder chosen there, named by it, not the menu of what is
// selected further right.
TEST_F(ColumnBrowserTest, AnEarlierColumnTypesAheadAndOpensTheMenuOfItsRow) {
  openColumns("/Top/Mid/Deep", viewFixture({"Top/a.txt", "Top/Mid/other.txt", "Top/Mid/PXL_1.jpg", "Top/Mid/PXL.2.jpg",
                                            "Top/Mid/Deep/notes.txt", "Top/Mid/Deep/song.mp3", "Top/Mid/Day 2/x.txt"}));
  columns->activateWindow();
  columns->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  model->selection().setIds({inColumn(2, "song.mp3").id()});
  settle();
  QCoreApplication::processEvents();
  // Left: the keys go to the column of /Top/Mid, Deep chosen there.
  QTest::keyClick(keys(), Qt::Key_Left);
  settle();
  QCoreApplication::processEvents();
  ASSERT_EQ(columns->keyColumnPath(), "/Top/Mid");

  // The menu key: Deep's own menu, named by it.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), column(1).mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(keys(), &key);
  QMenu *menu = openMenu(&column(1));
  ASSERT_TRUE(menu);
  const QStringList titles = titlesOf(*menu);
  EXPECT_TRUE(titles.contains("New Folder Inside")) << titles.join(", ").toStdString();
  EXPECT_FALSE(titles.contains("Preview")) << titles.join(", ").toStdString();
  EXPECT_EQ(menu->accessibleName(), "Deep");
  menu->close();
  delete menu;
  QCoreApplication::processEvents();

  // Typed names, each after a pause.
  const std::vector<std::pair<QString, QString>> cases = {
      {"day 2", "/Top/Mid/Day 2"}, {"pxl_", "PXL_1.jpg"}, {"pxl.", "PXL.2.jpg"}, {"oth", "other.txt"}};
  for (const auto &[typed, chosen] : cases) {
    SCOPED_TRACE(typed.toStdString());
    clock.advance(std::chrono::seconds(2));
    // Back to the column of /Top/Mid with Deep chosen.
    goTo("/Top/Mid/Deep");
    if (columns->keyColumnPath() != "/Top/Mid")
      QTest::keyClick(keys(), Qt::Key_Left);
    settle();
    QCoreApplication::processEvents();
    ASSERT_EQ(columns->keyColumnPath(), "/Top/Mid");
    // Key by key, each in its own turn, as typed.
    for (const QChar typedKey : typed) {
      QTest::keyClicks(keys(), QString(typedKey));
      settle();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(columns->keyColumnPath(), "/Top/Mid");
    if (chosen.startsWith(QLatin1Char('/'))) {
      EXPECT_EQ(model->location(), folder(chosen));
    } else {
      EXPECT_EQ(model->location(), folder("/Top/Mid"));
      EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed(chosen).id()});
    }
  }
}

// Select All selects every item of the column the keys act in, and the
// commands act on them (an earlier column's folder becomes the location);
// Home and End choose the first and the last row of that column, the first
// column's too.
TEST_F(ColumnBrowserTest, SelectAllHomeAndEndActInTheColumnOfTheKeys) {
  vantorell::testing::FakeDialogs dialogs;
  openColumns("/Top/Mid/Deep");
  columns->activateWindow();
  columns->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(keys(), key, modifiers);
    settle();
    QCoreApplication::processEvents();
  };
  auto selected = [&] {
    QStringList names;
    for (const Entry &entry : model->selection().selectedEntries())
      names << entry.name;
    return names;
  };

  // The location's own column: all of it, the keys staying there.
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(), (QStringList{"Sub", "notes.txt", "photo.jpg", "song.mp3"}));
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));
  EXPECT_EQ(QApplication::focusWidget(), &column(2));

  // End and Home in the last column.
  press(Qt::Key_Home);
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep/Sub"));
  goTo("/Top/Mid/Deep");
  press(Qt::Key_End);
  EXPECT_EQ(selected(), QStringList{"song.mp3"});

  // The first column: End chooses its last row, Home its first.
  press(Qt::Key_Left);
  press(Qt::Key_Left);
  ASSERT_EQ(columns->keyColumnPath(), "/Top");
  press(Qt::Key_End);
  EXPECT_EQ(model->location(), folder("/Top"));
  EXPECT_EQ(selected(), QStringList{"a.txt"});
  EXPECT_EQ(columns->keyColumnPath(), "/Top");
  press(Qt::Key_Home);
  EXPECT_EQ(model->location(), folder("/Top/Mid"));
  EXPECT_EQ(columns->keyColumnPath(), "/Top");

  // Select All there: that column's items, its folder the location.
  press(Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return selected().size() == 2; }))
      << selected().join(", ").toStdString();
  EXPECT_EQ(model->location(), folder("/Top"));
  EXPECT_EQ(selected(), (QStringList{"Mid", "a.txt"}));
  EXPECT_EQ(columns->keyColumnPath(), "/Top");
  EXPECT_TRUE(columns->hasFocus());
  // The delete question is for those two.
  press(Qt::Key_Delete);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(dialogs.asked.front().alert.message.startsWith(QLatin1String("Delete 2 items from")))
      << dialogs.asked.front().alert.message.toStdString();
}

// New Folder in the column view opens the name field with its made-up name
// selected, so that what is typed replaces it, and Return names the folder
// and keeps the window where it was.
TEST_F(ColumnBrowserTest, NewFolderTakesTheTypedNameAndStays) {
  openColumns("/Top/Mid");
  columns->activateWindow();
  columns->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  model->edits().newFolder();
  ColumnRenameField *field = nullptr;
  ASSERT_TRUE(vantorell::testing::waitUntil([&] {
    for (ColumnBrowserList *list : columns->columns())
      if (list->renameField())
        field = list->renameField();
    return field && field->lineEdit()->hasFocus();
  }));
  EXPECT_EQ(field->lineEdit()->selectedText(), "untitled folder");
  QTest::keyClicks(field->lineEdit(), "Gamma");
  EXPECT_EQ(field->lineEdit()->text(), "Gamma");
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  // Named: the folder shows in its folder, or is open; or the window left.
  const auto named = [&] {
    const auto rows = model->rows().items();
    return rows && std::any_of(rows->begin(), rows->end(), [](const Entry &entry) { return entry.name == "Gamma"; });
  };
  ASSERT_TRUE(vantorell::testing::waitUntil([&] {
    const std::optional<Location> &at = model->location();
    return !model->edits().renaming() && at &&
           (at->path() == "/" || at->path() == "/Top/Mid/Gamma" || (at->path() == "/Top/Mid" && named()));
  })) << (model->location() ? model->location()->path().toStdString() : "none");
  settle();
  ASSERT_TRUE(model->location());
  EXPECT_NE(model->location()->path(), "/");
  EXPECT_TRUE(model->location()->path().startsWith("/Top/Mid")) << model->location()->path().toStdString();
}

// A right-click on a file of an earlier column shows that file's own menu,
// and the file shows selected there.
TEST_F(ColumnBrowserTest, ARightClickInAnEarlierColumnShowsTheFilesMenu) {
  openColumns("/Top/Mid/Deep");
  ASSERT_EQ(columns->columns().size(), 3u);
  rightClick(column(0).viewport(), rowCenter(0, "a.txt"));
  QMenu *menu = openMenu(&column(0));
  ASSERT_TRUE(menu);
  const QStringList titles = titlesOf(*menu);
  EXPECT_TRUE(titles.contains("Preview")) << titles.join(", ").toStdString();
  EXPECT_TRUE(titles.contains("Rename"));
  EXPECT_FALSE(titles.contains("New Folder"));
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{inColumn(0, "a.txt").id()});
  EXPECT_TRUE(highlighted(0, "a.txt"));
  EXPECT_TRUE(highlighted(0, "Mid"));
}

TEST_F(ColumnBrowserTest, ThePreviewShowsTheFirstSelectedFile) {
  openColumns("/Top/Mid/Deep");
  const Entry photo = inColumn(2, "photo.jpg");
  const Entry notes = inColumn(2, "notes.txt");
  const Entry sub = inColumn(2, "Sub");
  ColumnPreview &preview = columns->preview();

  model->selection().setIds({sub.id()});
  EXPECT_FALSE(preview.entry());
  model->selection().setIds({notes.id(), photo.id()});
  ASSERT_TRUE(preview.entry());
  EXPECT_EQ(preview.entry()->name, "notes.txt");
  EXPECT_FALSE(preview.showsThumbnail());

  model->selection().setIds({photo.id()});
  settleMedia();
  EXPECT_TRUE(preview.showsThumbnail());
  const QList<QLabel *> labels = preview.info()->findChildren<QLabel *>();
  QStringList texts;
  for (const QLabel *label : labels)
    texts << label->text();
  EXPECT_TRUE(texts.contains("Size"));
  EXPECT_TRUE(texts.contains(byteString(photo.size)));
  EXPECT_TRUE(texts.contains("Modified"));

  QTest::mouseClick(preview.copyButton(), Qt::LeftButton);
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::copyToComputer);
  EXPECT_EQ(model->sheets().sheet()->entries, std::vector<Entry>{photo});
}

// A window too narrow for every column and the preview scrolls the preview
// of the chosen file into sight.
TEST_F(ColumnBrowserTest, ThePreviewOfAChosenFileIsScrolledIntoTheWindow) {
  openColumns("/Top/Mid/Deep");
  columns->resize(640, 400);
  QCoreApplication::processEvents();
  model->selection().setIds({inColumn(2, "notes.txt").id()});
  settle();
  QCoreApplication::processEvents();
  ColumnPreview &preview = columns->preview();
  ASSERT_TRUE(preview.entry());
  QWidget *port = columns->scrollArea().viewport();
  const QPoint right = preview.mapTo(port, QPoint(preview.width(), 0));
  EXPECT_LE(right.x(), port->width());
  EXPECT_GE(preview.mapTo(port, QPoint()).x(), 0);
}

// Under a query the location's column lists the matches the header counts,
// and what shows selected is what the commands act on; the whole phone's
// results have no folder path and show in the list.
TEST_F(ColumnBrowserTest, AQueryShowsOnlyItsMatchesAndTheSelectionTheCommandsActOn) {
  openColumns("/Top/Mid/Deep");
  const Entry photo = inColumn(2, "photo.jpg");
  model->selection().setIds({photo.id()});
  ASSERT_TRUE(columns->preview().entry());

  model->arrangement().setQuery(QStringLiteral("MP3"));
  settle();
  QCoreApplication::processEvents();
  QStringList names;
  for (const Entry &entry : column(2).rows().sorted())
    names << entry.name;
  EXPECT_EQ(names, QStringList{"song.mp3"});
  // The earlier columns are the way there, not searched.
  EXPECT_GT(column(1).rows().sorted().size(), 1u);
  EXPECT_TRUE(model->selection().selectedEntries().empty());
  EXPECT_EQ(column(2).rows().row(photo.id()), -1);
  EXPECT_FALSE(columns->preview().entry());

  // Down chooses among the matches.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(columns.get(), &down);
  settle();
  const std::vector<Entry> selected = model->selection().selectedEntries();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected.front().name, "song.mp3");
  EXPECT_TRUE(highlighted(2, "song.mp3"));
  ASSERT_TRUE(columns->preview().entry());
  EXPECT_EQ(columns->preview().entry()->name, "song.mp3");

  model->arrangement().setQuery(QString());
  settle();
  EXPECT_EQ(column(2).rows().sorted().size(), 4u);

  model->arrangement().setQuery(QStringLiteral("notes"));
  model->search().searchWhole(true);
  settle();
  EXPECT_TRUE(columns->showsList());
  model->search().searchWhole(false);
  settle();
  EXPECT_FALSE(columns->showsList());
}

// While the view has the focus, the chosen row of the column the keys act
// in shows a ring: in the last column over the accent, in an earlier one
// over the pale way mark.
TEST_F(ColumnBrowserTest, TheChosenRowShowsTheFocus) {
  openColumns("/Top/Mid/Deep");
  columns->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  const auto ringShows = [&](size_t k, const QString &name) {
    const QRect row = column(k).rowRect(inColumn(k, name).id());
    columns->clearFocus();
    QCoreApplication::processEvents();
    const QImage plain = column(k).viewport()->grab().toImage();
    columns->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage focused = column(k).viewport()->grab().toImage();
    // Along the row's left side, 2 pixels in.
    for (int y = row.top() + 6; y < row.bottom() - 6; ++y)
      if (plain.pixelColor(row.left() + 2, y) != focused.pixelColor(row.left() + 2, y))
        return true;
    return false;
  };
  model->selection().setIds({inColumn(2, "photo.jpg").id()});
  QCoreApplication::processEvents();
  EXPECT_TRUE(ringShows(2, "photo.jpg"));
  // Left: the keys act in the parent's column, on the way mark.
  columns->setFocus(Qt::TabFocusReason);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QCoreApplication::sendEvent(columns.get(), &left);
  settle();
  ASSERT_EQ(columns->keyColumnPath(), "/Top/Mid");
  EXPECT_TRUE(ringShows(1, "Deep"));
}

// A screen reader hears each row the arrows come to: the focus sits in the
// column the keys act in, its current row the chosen one (a view tells a
// screen reader of its current row while it has the focus), named by its
// entry and read with what the preview shows of a file.
TEST_F(ColumnBrowserTest, TheArrowsGiveTheFocusToNamedRows) {
  openColumns("/Top/Mid/Deep");
  columns->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  columns->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  // The row the focus is on, as a screen reader reads it.
  const auto press = [&](Qt::Key key) {
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus);
    if (focus)
      QTest::keyClick(focus, key);
    settle();
    QCoreApplication::processEvents();
    const auto *list = qobject_cast<const ColumnBrowserList *>(QApplication::focusWidget());
    if (!list || !list->currentIndex().isValid() || list->currentIndex().row() != list->rows().firstHighlightedRow())
      return QString();
    const QModelIndex row = list->currentIndex();
    return row.data(Qt::AccessibleTextRole).toString() + QStringLiteral(" | ") +
           row.data(Qt::AccessibleDescriptionRole).toString();
  };
  const auto focusedColumn = [&]() -> QString {
    for (const ColumnBrowserList *list : columns->columns())
      if (QApplication::focusWidget() == list)
        return list->rows().path();
    return QStringLiteral("none");
  };
  EXPECT_TRUE(columns->hasFocus());
  EXPECT_EQ(press(Qt::Key_Down), "Sub | folder");
  EXPECT_EQ(focusedColumn(), "/Top/Mid/Deep");
  const QString notes = press(Qt::Key_Down);
  EXPECT_TRUE(notes.startsWith("notes.txt | ") && notes.contains(", modified ")) << notes.toStdString();
  EXPECT_TRUE(press(Qt::Key_Down).startsWith("photo.jpg | "));
  EXPECT_EQ(focusedColumn(), "/Top/Mid/Deep");
  // Left and Right walk the columns: the focus goes along, on the way mark.
  EXPECT_EQ(press(Qt::Key_Left), "Deep | folder");
  EXPECT_EQ(focusedColumn(), "/Top/Mid");
  EXPECT_TRUE(press(Qt::Key_Down).startsWith("other.txt | "));
  EXPECT_EQ(press(Qt::Key_Up), "Deep | folder");
  EXPECT_EQ(press(Qt::Key_Right), "Sub | folder");
  EXPECT_EQ(focusedColumn(), "/Top/Mid/Deep");
  EXPECT_TRUE(columns->hasFocus());
}

// Right pressed at once after the arrow that chose a folder, before that
// folder's rows are listed, still lands on its first row once they are:
// a screen reader reads that row, not a column with nothing chosen.
TEST_F(ColumnBrowserTest, RightIntoAFolderStillOnItsWayLandsOnItsFirstRow) {
  openColumns("/Top");
  columns->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
  columns->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  // "Mid" is chosen (the first row: the folders come first), its column on
  // its way, and Right follows without waiting.
  QTest::keyClick(keys(), Qt::Key_Down);
  ASSERT_EQ(model->location(), folder("/Top/Mid"));
  QTest::keyClick(keys(), Qt::Key_Right);
  settle();
  QCoreApplication::processEvents();
  const auto *list = qobject_cast<const ColumnBrowserList *>(QApplication::focusWidget());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->rows().path(), "/Top/Mid");
  ASSERT_TRUE(list->currentIndex().isValid());
  EXPECT_EQ(list->currentIndex().data(Qt::AccessibleTextRole).toString(), "Deep");
  EXPECT_EQ(model->location(), folder("/Top/Mid/Deep"));
}

TEST_F(ColumnBrowserTest, AShortcutShowsTheListAndHiddenNamesFollowTheSetting) {
  openColumns("/Top/Mid");
  EXPECT_FALSE(columns->showsList());
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  EXPECT_TRUE(columns->showsList());
  ASSERT_TRUE(columns->list());
  goTo("/Top/Mid");
  EXPECT_FALSE(columns->showsList());

  auto names = [&] {
    QStringList shown;
    for (const Entry &entry : column(2).rows().sorted())
      shown << entry.name;
    return shown;
  };
  EXPECT_FALSE(names().contains(".hidden"));
  defaults.store().set(QStringLiteral("view.showHidden"), true);
  model->listing().reload();
  settle();
  EXPECT_TRUE(names().contains(".hidden"));
}

TEST_F(ColumnBrowserTest, FilesDroppedOnAColumnGoIntoItsFolderAndPhoneItemsAreRefused) {
  openColumns("/Top/Mid/Deep");
  vantorell::testing::FakeTransferCenter transfers;
  // Top already holds an a.txt, and "Same names" asks what to do.
  QTemporaryDir here;
  QFile file(here.filePath("a.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QMimeData fromFileManager;
  fromFileManager.setUrls({QUrl::fromLocalFile(here.filePath("a.txt"))});

  QWidget *first = column(0).viewport();
  const QPoint point(30, 150);
  QDragEnterEvent enter(point, Qt::CopyAction, &fromFileManager, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &enter);
  EXPECT_TRUE(enter.isAccepted());
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, "Copy 1 file to Top");
  QDropEvent drop(point, Qt::CopyAction, &fromFileManager, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &drop);
  // The names in the folder are looked at, and the taken one asked about,
  // before the copy starts.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->sheets().sheet().has_value(); }));
  ASSERT_EQ(model->sheets().questions().pending.size(), 1u);
  EXPECT_EQ(model->sheets().questions().pending[0].entry.name, QStringLiteral("a.txt"));
  EXPECT_EQ(model->sheets().questions().toPhone->place, QStringLiteral("Top"));
  EXPECT_TRUE(transfers.copies.empty());
  model->sheets().asking()->answer(SameNames::keepBoth, [] {});
  model->sheets().setSheet(std::nullopt);
  ASSERT_EQ(transfers.copies.size(), 1u);
  EXPECT_EQ(transfers.copies[0].folder, "/Top");
  EXPECT_EQ(transfers.copies[0].storage, firstStorage());
  EXPECT_EQ(transfers.copies[0].sameNames, SameNames::keepBoth);
  EXPECT_FALSE(model->sheets().dropHint());

  PhonePromiseProvider items(QList<Entry>{inColumn(2, "notes.txt")});
  QDragEnterEvent phone(point, Qt::CopyAction | Qt::MoveAction, &items, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &phone);
  EXPECT_FALSE(phone.isAccepted());
}

TEST_F(ColumnBrowserTest, ARowUnderRenameShowsTheFieldAndDragsNothing) {
  openColumns("/Top/Mid/Deep");
  const Entry notes = inColumn(2, "notes.txt");
  model->edits().startRename(notes);
  QCoreApplication::processEvents();
  ColumnRenameField *field = column(2).renameField();
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->lineEdit()->text(), "notes.txt");
  // The field lies over the row: presses reach it, not the drag source.
  const QPoint point = rowCenter(2, "notes.txt");
  EXPECT_EQ(column(2).viewport()->childAt(point + QPoint(20, 0)), field->lineEdit());

  model->edits().setRenaming(std::nullopt);
  QCoreApplication::processEvents();
  EXPECT_FALSE(column(2).renameField());
}

// Inside a column, the message under a refused name is drawn in red.
TEST_F(ColumnBrowserTest, TheRenameProblemInAColumnIsRed) {
  openColumns("/Top/Mid/Deep");
  model->edits().startRename(inColumn(2, "notes.txt"));
  QCoreApplication::processEvents();
  ColumnRenameField *field = column(2).renameField();
  ASSERT_TRUE(field);
  field->lineEdit()->selectAll();
  QTest::keyClicks(field->lineEdit(), "a:b");
  QCoreApplication::processEvents();
  ASSERT_TRUE(field->caption()->isVisible());
  const QImage shot = field->caption()->grab().toImage();
  const QColor red = Theme::red(field);
  int reddish = 0;
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor pixel = shot.pixelColor(x, y);
      if (pixel.red() > 150 && pixel.green() < 120 && pixel.blue() < 120)
        ++reddish;
      else if (pixel.red() < 60 && pixel.green() < 60 && pixel.blue() < 60)
        ++dark;
    }
  EXPECT_GT(reddish, 0) << "text in " << red.name().toStdString();
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(field->caption()->palette().color(QPalette::WindowText), red);
}

// A big folder's column is put in order on a worker and lands whole, with
// the way to the location highlighted in it; the location's own big column
// shows the window's order of its folder.
TEST_F(ColumnBrowserTest, ABigFoldersColumnLandsInOrderWithTheWayHighlighted) {
  QStringList files{"Big/Sub/inside.txt"};
  for (size_t i = 0; i < EntryList::kArrangeOnWorker; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i);
  const int count = static_cast<int>(EntryList::kArrangeOnWorker) + 1;
  openColumns("/Big/Sub", fixtureWith(files));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !column(1).rows().pending(); }));
  ASSERT_EQ(paths(), (QStringList{"/", "/Big", "/Big/Sub"}));
  EXPECT_EQ(column(1).rows().rowCount(), count);
  EXPECT_EQ(column(1).rows().entry(0).name, "Sub") << "folders first";
  EXPECT_TRUE(highlighted(1, "Sub"));

  model->go(folder("/Big"));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] {
    return !model->listing().loading() && model->rows().current() && columns->columns().size() == 2u &&
           !column(1).rows().pending() && column(1).rows().rowCount() == count;
  }));
  EXPECT_EQ(column(1).rows().sorted(), *model->rows().snapshot());
  const Entry file = inColumn(1, "f7.txt");
  model->selection().setIds({file.id()});
  EXPECT_TRUE(highlighted(1, "f7.txt"));
  EXPECT_FALSE(highlighted(1, "Sub"));
}

// A file the phone adds to or removes from an earlier column's folder is one
// row inserted at its place, or one row removed, in that column: no reset,
// no layout change, no read of the folder, and the column keeps its scroll.
// A rename is the one row changed where it stands, or moved to its new place.
TEST_F(ColumnBrowserTest, AnEarlierColumnTakesThePhonesChangeAsOneRow) {
  QStringList files{"Top/Mid/Deep/x.txt", "Top/Mid/other.txt"};
  for (int i = 0; i < 60; ++i)
    files << QStringLiteral("Top/Mid/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
  openColumns("/Top/Mid/Deep", fixtureWith(files));
  ASSERT_EQ(paths(), (QStringList{"/Top", "/Top/Mid", "/Top/Mid/Deep"}));
  ColumnBrowserRows &mid = column(1).rows();
  const int count = mid.rowCount();
  column(1).verticalScrollBar()->setValue(column(1).verticalScrollBar()->maximum());
  const int scrolled = column(1).verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  QSignalSpy inserted(&mid, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&mid, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&mid, &QAbstractItemModel::modelReset);
  QSignalSpy layout(&mid, &QAbstractItemModel::layoutChanged);
  calls.forget();

  mock(R"({"cmd":"add_file","path":"Top/Mid/f30b.txt","size":1})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return mid.rowCount() == count + 1; }));
  settle();
  ASSERT_EQ(inserted.size(), 1);
  const int at = mid.row(inColumn(1, "f30b.txt").id());
  EXPECT_EQ(mid.entry(at - 1).name, "f30.txt");
  EXPECT_EQ(inserted.at(0).at(1).toInt(), at);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), at);

  mock(R"({"cmd":"remove_file","path":"Top/Mid/f10.txt"})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return mid.rowCount() == count; }));
  settle();
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 11) << "after the folder and f00...f09";
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(layout.size(), 0);
  const EntryList &owner = *model->columnListings().columns()[1].owner;
  EXPECT_EQ(&mid.sorted(), owner.snapshot().get()) << "the owner's rows, not a copy";
  EXPECT_EQ(mid.sorted(), EntryOrder::sorted(*owner.items(), SortKey::name, true));
  for (int row = 0; row < mid.rowCount(); ++row)
    EXPECT_EQ(mid.row(mid.entry(row).id()), row);
  EXPECT_EQ(calls.count("columns"), 0);
  EXPECT_EQ(column(1).verticalScrollBar()->value(), scrolled);

  const auto rename = [&](const QString &path, const QString &name) {
    PhoneDevice &device = *center->phone()->device;
    const Entry renamed = device.renameObject(device.stat(firstStorage(), path), name);
    vantorell::testing::PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, renamed.handle);
  };
  const auto shows = [&](const QString &name) {
    return std::any_of(mid.sorted().begin(), mid.sorted().end(),
                       [&](const Entry &entry) { return entry.name == name; });
  };
  QSignalSpy changed(&mid, &QAbstractItemModel::dataChanged);
  const int f20 = mid.row(inColumn(1, "f20.txt").id());
  rename("/Top/Mid/f20.txt", "f20z.txt");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return shows("f20z.txt"); }));
  settle();
  EXPECT_EQ(mid.row(inColumn(1, "f20z.txt").id()), f20);
  EXPECT_GE(changed.size(), 1);
  EXPECT_EQ(layout.size(), 0);
  rename("/Top/Mid/f05.txt", "zz.txt");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return shows("zz.txt"); }));
  settle();
  EXPECT_EQ(mid.entry(mid.rowCount() - 1).name, "zz.txt");
  EXPECT_FALSE(shows("f05.txt"));
  EXPECT_EQ(layout.size(), 1) << "the row moves";
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(mid.rowCount(), count);
  EXPECT_EQ(mid.sorted(), EntryOrder::sorted(*owner.items(), SortKey::name, true));
  for (int row = 0; row < mid.rowCount(); ++row)
    EXPECT_EQ(mid.row(mid.entry(row).id()), row);
  EXPECT_EQ(calls.count("columns"), 0);
}

// A file renamed in an earlier column, in the field over its row, is the
// one row moved to its new place in that column, with nothing read again
// and no reset; the way stays highlighted.
TEST_F(ColumnBrowserTest, ARenameInAnEarlierColumnMovesItsRow) {
  openColumns("/Top/Mid/Deep", fixtureWith({"Top/a.txt", "Top/b.txt", "Top/c.txt", "Top/Mid/Deep/x.txt"}));
  ASSERT_EQ(paths(), (QStringList{"/Top", "/Top/Mid", "/Top/Mid/Deep"}));
  ColumnBrowserRows &top = column(0).rows();
  const auto names = [&] {
    QStringList shown;
    for (const Entry &entry : top.sorted())
      shown << entry.name;
    return shown;
  };
  ASSERT_EQ(names(), (QStringList{"Mid", "a.txt", "b.txt", "c.txt"}));
  const std::uint64_t renamed = inColumn(0, "a.txt").id();
  QSignalSpy reset(&top, &QAbstractItemModel::modelReset);
  QSignalSpy layout(&top, &QAbstractItemModel::layoutChanged);
  calls.forget();

  model->edits().startRename(inColumn(0, "a.txt"));
  QCoreApplication::processEvents();
  ColumnRenameField *field = column(0).renameField();
  ASSERT_TRUE(field);
  field->lineEdit()->setText(QStringLiteral("d.txt"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return names().contains("d.txt"); }));
  settle();
  EXPECT_EQ(names(), (QStringList{"Mid", "b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(top.row(renamed), 3) << "the same object, moved";
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(layout.size(), 1);
  EXPECT_TRUE(highlighted(0, "Mid"));
  EXPECT_EQ(calls.count("columns"), 0);
  EXPECT_EQ(paths(), (QStringList{"/Top", "/Top/Mid", "/Top/Mid/Deep"}));
}

// A folder opened from the last column: until the columns are read for it,
// the column of the folder left keeps that folder's rows, under its path,
// while the window's rows already hold the folder opened; then the columns
// move on, the folder left an earlier column with the way highlighted.
TEST_F(ColumnBrowserTest, TheFolderLeftKeepsItsRowsUntilTheColumnsMoveOn) {
  openColumns("/Top/Mid/Deep");
  const auto names = [&](size_t k) {
    QStringList shown;
    for (const Entry &entry : column(k).rows().sorted())
      shown << entry.name;
    return shown;
  };
  const QStringList deep = names(2);
  ASSERT_EQ(deep, (QStringList{"Sub", "notes.txt", "photo.jpg", "song.mp3"}));
  calls.hold("columns");
  model->go(folder("/Top/Mid/Deep/Sub"));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return calls.waiting() == 1; }));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->rows().current(); }));
  spin();
  EXPECT_EQ(namesOf(*model->rows().snapshot()), QStringList{"x.txt"});
  EXPECT_EQ(column(2).rows().path(), "/Top/Mid/Deep");
  EXPECT_EQ(names(2), deep);
  EXPECT_NE(column(2).rows().owner(), &model->rows());
  calls.release();
  settle();
  QCoreApplication::processEvents();
  ASSERT_EQ(paths(), (QStringList{"/Top/Mid", "/Top/Mid/Deep", "/Top/Mid/Deep/Sub"}));
  EXPECT_EQ(names(1), deep);
  EXPECT_EQ(names(2), QStringList{"x.txt"});
  EXPECT_EQ(column(2).rows().owner(), &model->rows());
  EXPECT_TRUE(highlighted(1, "Sub"));
}

// The folder shown's own column follows the window's rows: a file the phone
// adds is one row inserted at its place, one it removes one row removed,
// without a reset or a sort.
TEST_F(ColumnBrowserTest, TheShownFoldersColumnFollowsTheRowsAsOneRow) {
  QStringList files{"Top/Mid/other.txt"};
  for (int i = 0; i < 40; ++i)
    files << QStringLiteral("Top/Mid/Deep/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
  openColumns("/Top/Mid/Deep", fixtureWith(files));
  ASSERT_EQ(paths(), (QStringList{"/Top", "/Top/Mid", "/Top/Mid/Deep"}));
  ColumnBrowserRows &deep = column(2).rows();
  const int count = deep.rowCount();
  QSignalSpy inserted(&deep, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&deep, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&deep, &QAbstractItemModel::modelReset);

  mock(R"({"cmd":"add_file","path":"Top/Mid/Deep/f20b.txt","size":1})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return deep.rowCount() == count + 1; }));
  settle();
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 21);
  EXPECT_EQ(deep.entry(21).name, "f20b.txt");
  mock(R"({"cmd":"remove_file","path":"Top/Mid/Deep/f05.txt"})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return deep.rowCount() == count; }));
  settle();
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 5);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(&deep.sorted(), model->rows().snapshot().get()) << "the window's rows, not a copy";
  for (int row = 0; row < deep.rowCount(); ++row)
    EXPECT_EQ(deep.row(deep.entry(row).id()), row);
}

} // namespace

namespace {

// An entry of the folder `folder` on storage 1.
Entry columnEntry(const QString &folder, std::uint32_t handle, const QString &name, bool isFolder = false) {
  Entry made;
  made.handle = handle;
  made.storageId = 1;
  made.parent = 9;
  made.name = name;
  made.path = folder + QLatin1Char('/') + name;
  made.isFolder = isFolder;
  made.size = handle;
  return made;
}

// The names of the rows, in order.
QStringList rowNames(const ColumnBrowserRows &rows) {
  QStringList shown;
  for (const Entry &entry : rows.sorted())
    shown << entry.name;
  return shown;
}

// Every row finds itself by its entry's id.
void expectIndexed(const ColumnBrowserRows &rows) {
  for (int row = 0; row < rows.rowCount(); ++row)
    EXPECT_EQ(rows.row(rows.entry(row).id()), row);
}

} // namespace

// A column is a view of its folder's owner: it shows the owner's rows as
// told, the owner's own list rather than a copy or a sort of its own; the
// same listing read again changes nothing, and another sort is one layout
// change with the rows in the owner's new order.
TEST(ColumnBrowserRowsTest, ShowsItsOwnersRowsAsTheyAreTold) {
  const std::vector<Entry> listed{columnEntry("/DCIM", 1, "b.jpg"), columnEntry("/DCIM", 2, "a.jpg"),
                                  columnEntry("/DCIM", 3, "Sub", true), columnEntry("/DCIM", 4, "c.jpg")};
  EntryList owner;
  owner.takeItems(std::make_shared<std::vector<Entry>>(listed));
  owner.arrangeNow();
  ColumnBrowserRows rows;
  EXPECT_TRUE(rows.show(QStringLiteral("/DCIM"), &owner));
  EXPECT_EQ(rows.path(), "/DCIM");
  EXPECT_EQ(&rows.sorted(), owner.snapshot().get());
  EXPECT_EQ(rowNames(rows), (QStringList{"Sub", "a.jpg", "b.jpg", "c.jpg"}));
  expectIndexed(rows);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);

  // The same owner again, and the same listing read again: nothing told.
  EXPECT_FALSE(rows.show(QStringLiteral("/DCIM"), &owner));
  owner.takeItems(std::make_shared<std::vector<Entry>>(listed));
  owner.arrangeNow();
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.size() + layouts.size(), 0);

  // Another sort: the rows held where the person looks at them move with
  // their entries.
  const QPersistentModelIndex b = rows.index(rows.row(listed[0].id()));
  owner.setSort(SortKey::name, false);
  owner.arrangeNow();
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(layouts.size(), 1);
  EXPECT_EQ(&rows.sorted(), owner.snapshot().get());
  EXPECT_EQ(rowNames(rows), (QStringList{"Sub", "c.jpg", "b.jpg", "a.jpg"}));
  EXPECT_EQ(b.row(), 2);
  expectIndexed(rows);
}

// A big folder's owner arranges its rows on a worker: until they land the
// column shows the rows it had, under their own folder's path; they land in
// one step, an owner given again before its rows land never shows, and the
// same entries read again leave the rows as they are.
TEST(ColumnBrowserRowsTest, ABigFoldersRowsLandFromItsOwnerInOneStep) {
  using vantorell::testing::waitUntil;
  const auto owner = [](const QString &path, std::uint32_t first, const QStringList &names) {
    auto items = std::make_shared<std::vector<Entry>>();
    for (const QString &name : names)
      items->push_back(columnEntry(path, first++, name));
    auto made = std::make_unique<EntryList>();
    made->setArrangeOnWorkerFrom(3);
    made->takeItems(std::move(items));
    made->arrangeNow();
    return made;
  };
  ColumnBrowserRows rows;
  QSignalSpy arrived(&rows, &ColumnBrowserRows::arrived);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

  // Below the limit, at once.
  const auto a = owner(QStringLiteral("/A"), 1, {"b", "a"});
  EXPECT_TRUE(rows.show(QStringLiteral("/A"), a.get()));
  EXPECT_EQ(rowNames(rows), (QStringList{"a", "b"}));

  const auto b = owner(QStringLiteral("/B"), 10, {"e", "c", "d"});
  EXPECT_FALSE(rows.show(QStringLiteral("/B"), b.get()));
  EXPECT_TRUE(rows.pending());
  EXPECT_EQ(rows.path(), "/A");
  EXPECT_EQ(rowNames(rows), (QStringList{"a", "b"}));
  ASSERT_TRUE(waitUntil([&] { return !rows.pending(); }));
  EXPECT_EQ(rows.path(), "/B");
  EXPECT_EQ(rowNames(rows), (QStringList{"c", "d", "e"}));
  EXPECT_EQ(rows.row(columnEntry("/B", 10, "e").id()), 2);
  EXPECT_EQ(arrived.count(), 1);
  EXPECT_EQ(resets.count(), 2);

  // Another owner given before the first one's rows land: only the last
  // one shows.
  const auto d = owner(QStringLiteral("/D"), 30, {"q", "p", "r"});
  rows.show(QStringLiteral("/D"), d.get());
  const auto c = owner(QStringLiteral("/C"), 20, {"x", "z", "y"});
  rows.show(QStringLiteral("/C"), c.get());
  ASSERT_TRUE(waitUntil([&] { return !rows.pending() && d->current(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(rows.path(), "/C");
  EXPECT_EQ(rowNames(rows), (QStringList{"x", "y", "z"}));
  EXPECT_EQ(arrived.count(), 2);
  EXPECT_EQ(resets.count(), 3);

  // The same entries read again: the rows stay.
  auto again = std::make_shared<std::vector<Entry>>();
  for (const Entry &entry : *c->items())
    again->push_back(entry);
  c->takeItems(std::move(again));
  c->arrangeNow();
  ASSERT_TRUE(waitUntil([&] { return c->current(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.count(), 3);
  EXPECT_EQ(rowNames(rows), (QStringList{"x", "y", "z"}));
}

// One change of an earlier column's folder, taken by its owner, reaches the
// column as its rows, which end as a whole sort of the changed folder would
// leave them: an insertion, a removal, a rename that moves the row (both
// ways, one layout change that keeps the row held on its entry) and one
// that leaves it where it is.
TEST(ColumnBrowserRowsTest, AChangeTheOwnerTakesIsFollowedAsItsRows) {
  using Kind = DeviceEvent::Kind;
  const struct {
    const char *what;
    Kind kind;
    std::uint32_t handle;
    const char *name;
    QStringList told; // what the rows tell
    int heldAt;       // where the row held on the changed entry is after it
  } cases[] = {
      {"inserted", Kind::objectAdded, 10, "cc.jpg", {"inserted 3"}, 3},
      {"removed", Kind::objectRemoved, 4, nullptr, {"removed 3"}, -1},
      {"renamed to a later place", Kind::objectChanged, 1, "z.jpg", {"layout", "changed 4"}, 4},
      {"renamed to an earlier place", Kind::objectChanged, 5, "0.jpg", {"layout", "changed 0"}, 0},
      {"renamed in its place", Kind::objectChanged, 3, "c1.jpg", {"changed 2"}, 2},
  };
  const QString folder = QStringLiteral("/DCIM");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EntryList owner;
    owner.takeItems(std::make_shared<std::vector<Entry>>(std::vector<Entry>{
        columnEntry(folder, 3, "c.jpg"), columnEntry(folder, 1, "a.jpg"), columnEntry(folder, 5, "e.jpg"),
        columnEntry(folder, 2, "b.jpg"), columnEntry(folder, 4, "d.jpg")}));
    owner.arrangeNow();
    ColumnBrowserRows rows;
    rows.show(folder, &owner);
    const int before = rows.row(columnEntry(folder, c.handle, "").id());
    const QPersistentModelIndex held =
        before >= 0 ? QPersistentModelIndex(rows.index(before)) : QPersistentModelIndex();
    QStringList told;
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int) { told << QStringLiteral("inserted %1").arg(first); });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int) { told << QStringLiteral("removed %1").arg(first); });
    QObject::connect(&rows, &QAbstractItemModel::layoutChanged, [&] { told << QStringLiteral("layout"); });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex &top, const QModelIndex &) {
      told << QStringLiteral("changed %1").arg(top.row());
    });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] { told << QStringLiteral("reset"); });

    ObjectDelta delta;
    delta.kind = c.kind;
    delta.handle = c.handle;
    delta.storage = 1;
    if (c.name)
      delta.now = columnEntry(folder, c.handle, QString::fromUtf8(c.name));
    ASSERT_EQ(owner.takeChange(delta, Location::folder(1, folder), false), EntryList::Taken::taken);
    owner.arrangeNow();
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(&rows.sorted(), owner.snapshot().get());
    EXPECT_EQ(rows.sorted(), EntryOrder::sorted(*owner.items(), SortKey::name, true));
    expectIndexed(rows);
    EXPECT_EQ(c.kind == Kind::objectAdded ? rows.row(delta.now->id()) : held.row(), c.heldAt);
  }
}
