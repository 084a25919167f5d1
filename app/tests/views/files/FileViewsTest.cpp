// What the icon, list and column views do alike, tested over the three: the
// selection shows in the view and clicks make it, a right-click selects an
// unselected entry and keeps a selection, and a drag of one of several
// selected entries carries them all and removes nothing.

#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "views/files/ListBrowserSupport.h"

#include "model/desktop/PhonePromiseProvider.h"
#include "views/design/ContextMenuKey.h"
#include "views/design/MenuKeys.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDragSource.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserModel.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>

using namespace vantorell;

namespace {

enum class FileViewKind { icons, list, columns };

std::string fileViewName(FileViewKind kind) {
  switch (kind) {
  case FileViewKind::icons: return "Icons";
  case FileViewKind::list: return "List";
  case FileViewKind::columns: return "Columns";
  }
  return {};
}

class FileViewsTest : public vantorell::testing::FileViewTest, public ::testing::WithParamInterface<FileViewKind> {
protected:
  void dropViews() override {
    EntryDragSource::setRunner({});
    icons.reset();
    list.reset();
    columns.reset();
  }

  // Opens the window at /F with the view of this test's kind.
  void show() { show(viewFixture({"F/a.txt", "F/b.txt", "F/c.txt", "F/d.txt", "F/Sub/inner.txt"})); }
  void show(const QByteArray &fixture) {
    switch (GetParam()) {
    case FileViewKind::icons:
      openAt(fixture, QStringLiteral("/F"));
      icons = std::make_unique<IconBrowser>(model.get());
      icons->setCaches(*thumbnails, *facts);
      icons->resize(800, 600);
      icons->show();
      break;
    case FileViewKind::list:
      openAt(fixture, QStringLiteral("/F"));
      list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
      list->resize(900, 300);
      list->show();
      break;
    case FileViewKind::columns:
      defaults.store().set(QStringLiteral("view.mode"), QStringLiteral("columns"));
      openAt(fixture, QStringLiteral("/F"));
      model->setViewMode(ViewMode::columns);
      model->listing().reload();
      settle();
      columns = std::make_unique<ColumnBrowser>(model.get(), *thumbnails, *facts);
      columns->resize(900, 300);
      columns->show();
      break;
    }
    QCoreApplication::processEvents();
  }

  // The widget that shows the open folder's entries (the last column), and
  // where on it `name` is: the tile's picture, the row's size cell, the row.
  QWidget *surface() const {
    switch (GetParam()) {
    case FileViewKind::icons: return icons->viewport();
    case FileViewKind::list: return list->viewport();
    case FileViewKind::columns: return lastColumn().viewport();
    }
    return nullptr;
  }
  QWidget *menuOwner() const {
    switch (GetParam()) {
    case FileViewKind::icons: return icons.get();
    case FileViewKind::list: return list.get();
    case FileViewKind::columns: return &lastColumn();
    }
    return nullptr;
  }
  QPoint pointOf(const QString &name) const {
    const std::uint64_t id = listed(name).id();
    switch (GetParam()) {
    case FileViewKind::icons: {
      const std::vector<Entry> &shown = icons->rows()->entries();
      for (size_t k = 0; k < shown.size(); ++k)
        if (shown[k].id() == id)
          return icons->boxRect(icons->rows()->index(static_cast<int>(k))).center();
      break;
    }
    case FileViewKind::list:
      return list->visualRect(list->table().index(list->table().rowOf(id), ListBrowserModel::Column::Size)).center();
    case FileViewKind::columns: return lastColumn().rowRect(id).center();
    }
    ADD_FAILURE() << "not shown: " << name.toStdString();
    return {};
  }
  // A spot of the open folder's area with no entry under it.
  QPoint emptySpot() const { return {surface()->width() / 2, surface()->height() - 10}; }
  int shownCount() const {
    switch (GetParam()) {
    case FileViewKind::icons: return icons->rows()->rowCount();
    case FileViewKind::list: return list->model()->rowCount();
    case FileViewKind::columns: return lastColumn().rows().rowCount();
    }
    return -1;
  }

  // The names the view shows selected, sorted.
  QStringList shownSelected() const {
    QStringList names;
    switch (GetParam()) {
    case FileViewKind::icons:
      for (const QModelIndex &index : icons->selectionModel()->selectedIndexes())
        names << icons->rows()->entry(index.row()).name;
      break;
    case FileViewKind::list:
      for (const QModelIndex &index : list->selectionModel()->selectedRows())
        names << list->table().entry(index.row()).name;
      break;
    case FileViewKind::columns:
      for (const Entry &entry : lastColumn().rows().sorted())
        if (lastColumn().rows().highlighted(lastColumn().rows().row(entry.id())))
          names << entry.name;
      break;
    }
    names.sort();
    return names;
  }
  QAbstractScrollArea *scroller() const {
    switch (GetParam()) {
    case FileViewKind::icons: return icons.get();
    case FileViewKind::list: return list.get();
    case FileViewKind::columns: return &lastColumn();
    }
    return nullptr;
  }
  // Whether the row of `name` lies wholly inside the view's viewport.
  bool inSight(const QString &name) const {
    const std::uint64_t id = listed(name).id();
    QRect rect;
    switch (GetParam()) {
    case FileViewKind::icons: rect = icons->boxRect(icons->rows()->indexOf(id)); break;
    case FileViewKind::list: rect = list->visualRect(list->table().index(list->table().rowOf(id), 0)); break;
    case FileViewKind::columns: rect = lastColumn().rowRect(id); break;
    }
    return !rect.isEmpty() && surface()->rect().contains(rect);
  }
  void click(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(surface(), Qt::LeftButton, modifiers, pointOf(name));
    settle();
  }

  // The icon view gets the whole right button (press, menu, release), as
  // its own tests always sent it; the others the menu event alone.
  void rightClickAt(const QPoint &at) {
    if (GetParam() == FileViewKind::icons)
      QTest::mousePress(surface(), Qt::RightButton, {}, at);
    rightClick(surface(), at);
    if (GetParam() == FileViewKind::icons)
      QTest::mouseRelease(surface(), Qt::RightButton, {}, at);
  }

  // Lets `runner` answer every drag the view starts.
  void runDrags(const std::function<Qt::DropAction(QDrag &)> &runner) { EntryDragSource::setRunner(runner); }

  QSet<std::uint64_t> ids(const QStringList &names) const {
    QSet<std::uint64_t> chosen;
    for (const QString &name : names)
      chosen.insert(listed(name).id());
    return chosen;
  }

  std::unique_ptr<IconBrowser> icons;
  std::unique_ptr<ListBrowser> list;
  std::unique_ptr<ColumnBrowser> columns;

private:
  ColumnBrowserList &lastColumn() const { return *columns->columns().back(); }
};

// A selection made in the model shows in the view, and a click in the view
// selects the file alone (Ctrl adds it, in the icon and list views); another
// sort keeps the selection in both.
TEST_P(FileViewsTest, TheSelectionIsMirroredBothWays) {
  show();
  model->selection().setIds(ids({"b.txt", "c.txt"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(shownSelected(), (QStringList{"b.txt", "c.txt"}));

  click("a.txt");
  EXPECT_EQ(model->selection().ids(), ids({"a.txt"}));
  EXPECT_EQ(shownSelected(), QStringList{"a.txt"});
  QStringList chosen{"a.txt"};
  if (GetParam() != FileViewKind::columns) {
    click("c.txt", Qt::ControlModifier);
    chosen = {"a.txt", "c.txt"};
    EXPECT_EQ(model->selection().ids(), ids(chosen));
  }

  model->arrangement().setAscending(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(model->selection().ids(), ids(chosen));
  EXPECT_EQ(shownSelected(), chosen);
}

// A right-click on an unselected file selects it alone; on a selected one,
// or on empty space, it keeps the selection. A folder is selected like a
// file, except in the column view, where a folder is the way to the next
// column and the selection stays. The menu offers what the click chose; a
// column has no menu of its own for its empty space.
TEST_P(FileViewsTest, ARightClickSelectsAnUnselectedFileAndKeepsASelection) {
  struct Case {
    const char *what;
    QStringList before;
    QString on; // empty: empty space
    QStringList after;
    QStringList columnsAfter; // when the column view keeps another
    QStringList offered;
    QStringList notOffered;
    bool columnsMenu = true; // whether the column view shows a menu
  };
  const std::vector<Case> cases = {
      {"a selected file", {"a.txt", "b.txt"}, "b.txt", {"a.txt", "b.txt"}, {}, {"Delete 2 Items"}, {"Refresh"}},
      {"an unselected file", {"a.txt", "b.txt"}, "c.txt", {"c.txt"}, {}, {"Open", "Rename"}, {}},
      {"empty space", {"a.txt"}, "", {"a.txt"}, {}, {"Refresh"}, {"Open"}, false},
      {"an unselected folder", {"a.txt", "b.txt"}, "Sub", {"Sub"}, {"a.txt", "b.txt"}, {"New Folder Inside"}, {}},
  };
  show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    model->selection().setIds(ids(c.before));
    QCoreApplication::processEvents();
    rightClickAt(c.on.isEmpty() ? emptySpot() : pointOf(c.on));
    const QStringList &after =
        GetParam() == FileViewKind::columns && !c.columnsAfter.isEmpty() ? c.columnsAfter : c.after;
    EXPECT_EQ(model->selection().ids(), ids(after));
    QMenu *menu = openMenu(menuOwner());
    if (GetParam() == FileViewKind::columns && !c.columnsMenu) {
      EXPECT_FALSE(menu);
      continue;
    }
    ASSERT_TRUE(menu);
    const QStringList titles = titlesOf(*menu);
    for (const QString &title : c.offered)
      EXPECT_TRUE(titles.contains(title)) << title.toStdString() << " in " << titles.join(", ").toStdString();
    for (const QString &title : c.notOffered)
      EXPECT_FALSE(titles.contains(title)) << title.toStdString() << " in " << titles.join(", ").toStdString();
    menu->close();
    delete menu;
    QCoreApplication::processEvents();
  }
}

// Dragging one of several selected entries drags every selected one, under
// one stacked image, and nothing else; nothing
// is removed whatever the target answers, and the drop hint is gone at the
// end. In the column view, whose own gesture sees the release that ends the
// drag, the selection stays too (offscreen the other views get that release
// as a click of its own, which a real drag swallows).
TEST_P(FileViewsTest, DraggingOneOfSeveralSelectedDragsThemAllAndRemovesNothing) {
  show();
  std::vector<QStringList> drags;
  std::vector<QPixmap> images;
  runDrags([&](QDrag &drag) {
    QStringList names;
    for (const DraggedEntry &item : PhonePromiseProvider::entries(drag.mimeData()))
      names << item.path.section(QLatin1Char('/'), -1);
    names.sort();
    drags.push_back(names);
    images.push_back(drag.pixmap());
    model->sheets().setDropHint(DropHint{QStringLiteral("Move"), QStringLiteral("arrow.right"), false, false});
    return Qt::MoveAction;
  });
  model->selection().setIds(ids({"a.txt", "b.txt", "d.txt"}));
  QCoreApplication::processEvents();
  QWidget *from = surface();
  const QPoint d = pointOf("d.txt");
  press(from, d);
  moveTo(from, d + QPoint(0, 20));
  moveTo(from, d + QPoint(0, 40));
  release(from, d + QPoint(0, 40));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], (QStringList{"a.txt", "b.txt", "d.txt"}));
  // One drag source for the three views: the same stacked picture.
  const int side = EntryDragSource::kImageSide + 2 * EntryDragSource::kImageStep;
  EXPECT_EQ(images[0].deviceIndependentSize(), QSizeF(side, side));
  if (GetParam() == FileViewKind::columns) {
    EXPECT_EQ(model->selection().ids(), ids({"a.txt", "b.txt", "d.txt"}));
  }
  EXPECT_EQ(shownCount(), 5);
  EXPECT_EQ(model->rows().entries().size(), 5u);
  EXPECT_FALSE(model->sheets().dropHint());
}

// A press on the name of the only selected entry that moves on at once drags
// it: the rename that press would start after its pause never comes, neither
// while the drag runs nor after it. (The column view renames by its menu
// only.)
TEST_P(FileViewsTest, PressingTheNameOfTheSelectedEntryAndDraggingAtOnceDragsAndDoesNotRename) {
  if (GetParam() == FileViewKind::columns)
    GTEST_SKIP() << "no click to rename";
  show();
  int dragged = 0;
  std::optional<std::uint64_t> renamingInDrag;
  runDrags([&](QDrag &) {
    ++dragged;
    clock.advance(std::chrono::seconds(2));
    settle();
    renamingInDrag = model->edits().renaming();
    return Qt::CopyAction;
  });
  click("b.txt");
  ASSERT_EQ(model->selection().ids(), ids({"b.txt"}));
  QWidget *from = surface();
  QPoint name;
  if (GetParam() == FileViewKind::icons)
    name = icons->labelRect(icons->rows()->indexOf(listed("b.txt").id())).center() + QPoint(0, -6);
  else
    name = list->visualRect(list->table().index(list->table().rowOf(listed("b.txt").id()), ListBrowserModel::Name))
               .center();
  press(from, name);
  moveTo(from, name + QPoint(0, 20));
  moveTo(from, name + QPoint(0, 40));
  release(from, name + QPoint(0, 40));
  EXPECT_EQ(dragged, 1);
  EXPECT_FALSE(renamingInDrag);
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_FALSE(model->edits().renaming());
}

// Shift+F10, as the Menu key, opens the menu of the selection where the
// focus is, and with nothing selected the folder's own menu; it changes no
// selection.
TEST_P(FileViewsTest, ShiftF10OpensTheMenuOfTheSelection) {
  show();
  ContextMenuKey::install();
  QWidget *view = GetParam() == FileViewKind::icons  ? static_cast<QWidget *>(icons.get())
                  : GetParam() == FileViewKind::list ? static_cast<QWidget *>(list.get())
                                                     : static_cast<QWidget *>(columns.get());
  view->activateWindow();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view));
  ASSERT_TRUE(QApplication::focusWidget());
  struct Case {
    QStringList selected;
    QStringList offered;
    QStringList notOffered;
  };
  const std::vector<Case> cases = {
      {{"a.txt", "b.txt"}, {"Delete 2 Items"}, {"Refresh"}},
      {{"c.txt"}, {"Open", "Rename"}, {"Refresh"}},
      {{}, {"Refresh"}, {"Open"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected.join(", ").toStdString());
    model->selection().setIds(ids(c.selected));
    view->activateWindow();
    view->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(model->selection().ids(), ids(c.selected));
    QMenu *menu = openMenu(menuOwner());
    ASSERT_TRUE(menu);
    // Opened by a key, it starts on its first item: the arrows and Return
    // work at once.
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction(), MenuKeys::firstItem(*menu));
    const QStringList titles = titlesOf(*menu);
    for (const QString &title : c.offered)
      EXPECT_TRUE(titles.contains(title)) << title.toStdString() << " in " << titles.join(", ").toStdString();
    for (const QString &title : c.notOffered)
      EXPECT_FALSE(titles.contains(title)) << title.toStdString() << " in " << titles.join(", ").toStdString();
    menu->close();
    delete menu;
    QCoreApplication::processEvents();
  }
}

// While a name is being typed, a space and punctuation are part of it: they
// neither open nor preview the file the prefix has reached, and a camera's
// name is typed past "PXL". Typed on the view that has the keyboard.
TEST_P(FileViewsTest, TypedNamesTakeSpacesAndPunctuation) {
  show(viewFixture({"F/CV.docx", "F/CV - Ana.docx", "F/PXL-a.jpg", "F/PXL.b.jpg", "F/PXL_c.jpg", "F/PXLd.jpg"}));
  std::vector<QString> opened;
  EntryActions::setOpener([&](const Entry &entry, bool) { opened.push_back(entry.name); });
  auto noOpener = qScopeGuard([] { EntryActions::setOpener({}); });
  QWidget *view = GetParam() == FileViewKind::icons  ? static_cast<QWidget *>(icons.get())
                  : GetParam() == FileViewKind::list ? static_cast<QWidget *>(list.get())
                                                     : static_cast<QWidget *>(columns.get());
  view->activateWindow();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view));
  const std::vector<std::pair<QString, QString>> cases = {
      {"cv - a", "CV - Ana.docx"}, {"pxl_", "PXL_c.jpg"}, {"pxl.", "PXL.b.jpg"},
      {"pxl-", "PXL-a.jpg"},       {"pxld", "PXLd.jpg"},
  };
  for (const auto &[typed, chosen] : cases) {
    SCOPED_TRACE(typed.toStdString());
    clock.advance(std::chrono::seconds(2));
    model->selection().setIds({});
    QCoreApplication::processEvents();
    QWidget *keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    QTest::keyClicks(keys, typed);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selection().ids(), ids({chosen}));
  }
  EXPECT_TRUE(opened.empty());
}

// A query shows its matches in every view, and what shows selected is what
// the model's commands act on. New results start at the top, unless the
// selection is among them: then they start where it shows.
TEST_P(FileViewsTest, SearchResultsShowTheMatchesFromTheTopOrTheSelection) {
  std::vector<ViewFile> files;
  std::vector<QByteArray> names;
  for (int k = 0; k < 150; ++k)
    names.push_back(QStringLiteral("F/file-%1.txt").arg(k, 3, 10, QLatin1Char('0')).toUtf8());
  for (const QByteArray &name : names)
    files.emplace_back(name.constData());
  show(viewFixture(files));
  QAbstractScrollArea *area = scroller();
  ASSERT_TRUE(area);

  // The last file chosen and scrolled to, as after walking down to it.
  model->selection().setIds(ids({"file-149.txt"}));
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  ASSERT_GT(area->verticalScrollBar()->value(), 0);
  ASSERT_TRUE(inSight("file-149.txt"));

  // "0" leaves it out: the results open at their first match.
  model->arrangement().setQuery(QStringLiteral("0"));
  settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(shownCount(), int(model->rows().entries().size()));
  EXPECT_LT(shownCount(), 150);
  EXPECT_TRUE(shownSelected().isEmpty());
  EXPECT_TRUE(model->selection().selectedEntries().empty());
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(inSight("file-000.txt"));

  // "4" keeps it: they open where it shows, and it shows selected.
  area->verticalScrollBar()->setValue(0);
  model->arrangement().setQuery(QStringLiteral("4"));
  settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(shownSelected(), QStringList{"file-149.txt"});
  ASSERT_EQ(model->selection().selectedEntries().size(), 1u);
  EXPECT_TRUE(inSight("file-149.txt"));
  EXPECT_GT(area->verticalScrollBar()->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachView, FileViewsTest,
                         ::testing::Values(FileViewKind::icons, FileViewKind::list, FileViewKind::columns),
                         [](const ::testing::TestParamInfo<FileViewKind> &info) { return fileViewName(info.param); });

} // namespace
