// The list view as a person uses it: headers that sort the window's model,
// the cells' texts, taken dates that repaint one cell, click-to-rename on the
// name column wherever it stands, drops on folders and into the shown
// folder, the context menu, and the columns' widths and order kept.

#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "views/files/ListBrowserSupport.h"

#include "bridge/PhoneDevice.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/text/Formatting.h"
#include "views/design/AccessibleElement.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDates.h"
#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserDelegate.h"
#include "views/files/ListBrowserModel.h"
#include "views/files/RenameField.h"
#include "views/files/SpringLoader.h"

#include "support/FakeTransferCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantorell;

namespace {

constexpr qint64 kListTaken = 1700000000;

class ListBrowserTest : public vantorell::testing::FileViewTest {
protected:
  using Col = ListBrowserModel::Column;

  void dropViews() override {
    EntryActions::setOpener({});
    list.reset();
  }

  QByteArray docs() {
    return viewFixture({"Docs/Album/inner.jpg",
                        {"Docs/photo.jpg", true, kListTaken},
                        "Docs/data.xyz",
                        "Docs/README",
                        "Docs/notes.txt",
                        "Docs/clip.mp4"});
  }
  void makeList() {
    list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
    list->resize(900, 300);
    list->show();
    QCoreApplication::processEvents();
  }
  int rowOf(const QString &name) const { return list->table().rowOf(listed(name).id()); }
  QModelIndex cell(const QString &name, int column) const { return list->table().index(rowOf(name), column); }
  QString text(const QString &name, int column) const { return cell(name, column).data().toString(); }
  QPoint at(const QString &name, int column) const { return list->visualRect(cell(name, column)).center(); }
  QPoint headerAt(int column) const {
    QHeaderView *top = list->header();
    return {top->sectionViewportPosition(column) + top->sectionSize(column) / 2, top->height() / 2};
  }
  void click(const QString &name, int column) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(name, column));
  }
  QSet<std::uint64_t> ids(const QStringList &names) const {
    QSet<std::uint64_t> chosen;
    for (const QString &name : names)
      chosen.insert(listed(name).id());
    return chosen;
  }
  // Sends a drag of `data` to `point` of the viewport and drops it there
  // when `drop` says so. The view takes every drag that comes in, whatever
  // the spot allows, or the moves after it would never reach it.
  void dragTo(const QMimeData &data, const QPoint &point, bool drop) {
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    if (drop) {
      QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(list->viewport(), &dropped);
    }
  }

  std::unique_ptr<ListBrowser> list;
};

TEST_F(ListBrowserTest, WhileLoadingOnlyTheHeadersShowAndTheEmptyAreaHasItsMenu) {
  openWindow(docs());
  thumbnails = std::make_unique<Thumbnails>(*center);
  facts = std::make_unique<MediaFacts>(*center);
  // A new window: nothing listed yet.
  model = std::make_unique<BrowserModel>(*center);
  vantorell::testing::BrowserModelAccess::setProbe(*model, calls.probe());
  calls.hold("page 0");
  model->go(folder("/Docs"));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return calls.waiting() == 1; }));
  spin();
  ASSERT_TRUE(model->listing().loading());
  ASSERT_TRUE((*model->rows().items()).empty());
  makeList();

  EXPECT_EQ(list->model()->rowCount(), 0);
  QStringList titles;
  for (int column = 0; column < ListBrowserModel::ColumnCount; ++column)
    titles << list->model()->headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Name", "Kind", "Size", "Date Modified", "Date Taken"}));
  EXPECT_EQ(list->model()->headerData(Col::Taken, Qt::Horizontal, Qt::ToolTipRole).toString(),
            "When a photo or video was taken, from the file itself where it says");
  EXPECT_FALSE(list->model()->headerData(Col::Name, Qt::Horizontal, Qt::ToolTipRole).isValid());
  // The others are as wide as the font makes their texts; the name column
  // is 260 wide at least and takes up the rest of the width.
  for (const int column : {int(Col::Kind), int(Col::Size), int(Col::Modified), int(Col::Taken)})
    EXPECT_EQ(list->header()->sectionSize(column), list->fittedWidth(column)) << column;
  EXPECT_GT(list->header()->sectionSize(Col::Name), 260);
  EXPECT_EQ(list->header()->length(), list->viewport()->width());
  const int name = list->header()->sectionSize(Col::Name);
  list->resize(list->width() - 100, list->height());
  EXPECT_EQ(list->header()->sectionSize(Col::Name), name - 100);
  EXPECT_EQ(list->header()->sectionSize(Col::Kind), list->fittedWidth(Col::Kind));

  rightClick(list->viewport(), QPoint(100, 100));
  QMenu *menu = openMenu(list.get());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(titlesOf(*menu).contains("Refresh")) << titlesOf(*menu).join(",").toStdString();
  EXPECT_FALSE(titlesOf(*menu).contains("Open"));
  menu->close();

  calls.release();
  settle();
  EXPECT_EQ(list->model()->rowCount(), 6);
  EXPECT_EQ(list->sizeHintForRow(0), ListBrowser::kRowHeight);
}

TEST_F(ListBrowserTest, HeaderClicksSortTheModelAndTheIndicatorFollowsIt) {
  openAt(docs(), "/Docs");
  makeList();
  QHeaderView *top = list->header();
  EXPECT_EQ(top->sortIndicatorSection(), Col::Name);
  EXPECT_EQ(top->sortIndicatorOrder(), Qt::AscendingOrder);

  QTest::mouseClick(top->viewport(), Qt::LeftButton, Qt::NoModifier, headerAt(Col::Size));
  EXPECT_EQ(model->arrangement().sortKey(), SortKey::size);
  EXPECT_TRUE(model->arrangement().ascending());
  QTest::mouseClick(top->viewport(), Qt::LeftButton, Qt::NoModifier, headerAt(Col::Size));
  EXPECT_EQ(model->arrangement().sortKey(), SortKey::size);
  EXPECT_FALSE(model->arrangement().ascending());
  EXPECT_EQ(top->sortIndicatorSection(), Col::Size);
  EXPECT_EQ(top->sortIndicatorOrder(), Qt::DescendingOrder);

  // "Date Taken" does not sort; the indicator goes back.
  QTest::mouseClick(top->viewport(), Qt::LeftButton, Qt::NoModifier, headerAt(Col::Taken));
  EXPECT_EQ(model->arrangement().sortKey(), SortKey::size);
  EXPECT_FALSE(model->arrangement().ascending());
  EXPECT_EQ(top->sortIndicatorSection(), Col::Size);
  EXPECT_EQ(top->sortIndicatorOrder(), Qt::DescendingOrder);

  // A sort set elsewhere moves the indicator and writes nothing back.
  QSignalSpy keys(&model.get()->arrangement(), &EntryArrangement::sortKeyChanged);
  QSignalSpy directions(&model.get()->arrangement(), &EntryArrangement::ascendingChanged);
  model->arrangement().setSortKey(SortKey::modified);
  EXPECT_EQ(top->sortIndicatorSection(), Col::Modified);
  EXPECT_EQ(top->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(keys.count(), 1);
  EXPECT_EQ(directions.count(), 0);
  // The rows follow the model's order: folders first.
  EXPECT_EQ(list->model()->index(0, Col::Name).data().toString(), "Album");
}

TEST_F(ListBrowserTest, CellsReadAsTheKindSizeAndDates) {
  openAt(docs(), "/Docs");
  makeList();
  EXPECT_EQ(text("Album", Col::Kind), "Folder");
  EXPECT_EQ(text("Album", Col::Size), "\u2014");
  EXPECT_EQ(text("Album", Col::Taken), "\u2014");
  EXPECT_EQ(text("data.xyz", Col::Kind), "XYZ file");
  EXPECT_EQ(text("README", Col::Kind), " file");
  EXPECT_EQ(text("photo.jpg", Col::Kind), "Image");
  EXPECT_EQ(text("clip.mp4", Col::Kind), "Video");
  EXPECT_EQ(text("data.xyz", Col::Size), byteString(listed("data.xyz").size));
  EXPECT_EQ(text("photo.jpg", Col::Size), byteString(listed("photo.jpg").size));
  EXPECT_EQ(text("notes.txt", Col::Modified), EntryDates::text(listed("notes.txt").modified));
  EXPECT_EQ(text("notes.txt", Col::Taken), "\u2014");
  EXPECT_EQ(list->model()->index(rowOf("data.xyz"), Col::Size).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(text("clip.mp4", Col::Taken), "\u2026");

  // The photo's date arrives: its cell, and no other, changes.
  QSignalSpy changes(&list->table(), &QAbstractItemModel::dataChanged);
  EXPECT_EQ(text("photo.jpg", Col::Taken), "\u2026");
  settleMedia();
  EXPECT_EQ(text("photo.jpg", Col::Taken), EntryDates::text(kListTaken));
  int takenChanges = 0;
  for (const QList<QVariant> &change : changes) {
    const auto from = change[0].value<QModelIndex>();
    const auto to = change[1].value<QModelIndex>();
    EXPECT_EQ(from, to) << "one cell at a time";
    if (from.column() == Col::Taken) {
      ++takenChanges;
      EXPECT_TRUE(from.row() == rowOf("photo.jpg") || from.row() == rowOf("clip.mp4")) << from.row();
    }
  }
  EXPECT_GE(takenChanges, 1);

  // Its thumbnail came for the shown name cell and shows there.
  EXPECT_FALSE(thumbnails->image(listed("photo.jpg")).isNull());
  const auto picture = cell("photo.jpg", Col::Name).data(Qt::DecorationRole).value<QPixmap>();
  EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(18, 18));

  // A selected row paints differently from the rest.
  model->selection().setIds(ids({"data.xyz"}));
  const QImage shot = list->viewport()->grab().toImage();
  const QPoint selected = list->visualRect(cell("data.xyz", Col::Kind)).bottomRight() - QPoint(4, 4);
  const QPoint plain = list->visualRect(cell("README", Col::Kind)).bottomRight() - QPoint(4, 4);
  EXPECT_NE(shot.pixelColor(selected), shot.pixelColor(plain));
}

// The right-aligned size keeps clear of the date beside it: the ink of the
// two texts stands at least 10 pixels apart.
TEST_F(ListBrowserTest, TheSizeKeepsClearOfTheDateModified) {
  openAt(docs(), "/Docs");
  makeList();
  QCoreApplication::processEvents();
  const QImage shot = list->viewport()->grab().toImage();
  const QRect size = list->visualRect(cell("data.xyz", Col::Size));
  const QRect date = list->visualRect(cell("data.xyz", Col::Modified));
  ASSERT_EQ(size.right() + 1, date.left()) << "the date column follows the size";
  const QColor ground = shot.pixelColor(size.left() + 1, size.top() + 1);
  const auto inked = [&](int x) {
    for (int y = size.top() + 2; y < size.bottom() - 1; ++y)
      if (shot.pixelColor(x, y) != ground)
        return true;
    return false;
  };
  int sizeEnd = -1;
  for (int x = size.right(); x > size.left() && sizeEnd < 0; --x)
    if (inked(x))
      sizeEnd = x;
  int dateStart = -1;
  for (int x = date.left(); x < date.right() && dateStart < 0; ++x)
    if (inked(x))
      dateStart = x;
  ASSERT_GE(sizeEnd, 0);
  ASSERT_GE(dateStart, 0);
  EXPECT_GE(dateStart - sizeEnd, 10);
}

TEST_F(ListBrowserTest, ASlowSecondClickOnTheNameRenamesWhereverTheColumnStands) {
  openAt(docs(), "/Docs");
  makeList();
  std::vector<QString> opened;
  EntryActions::setOpener([&](const Entry &entry, bool) { opened.push_back(entry.name); });

  // The only selected row: a rename after the double-click interval + 0.1 s.
  click("photo.jpg", Col::Name);
  EXPECT_FALSE(list->renamePending());
  click("photo.jpg", Col::Name);
  EXPECT_TRUE(list->renamePending());
  clock.advance(ListBrowser::renameDelay() - std::chrono::milliseconds(1));
  settle();
  EXPECT_FALSE(model->edits().renaming());
  clock.advance(std::chrono::milliseconds(1));
  settle();
  ASSERT_EQ(model->edits().renaming(), listed("photo.jpg").id());
  ASSERT_TRUE(list->renameField());
  EXPECT_TRUE(list->renameField()->isVisible());
  EXPECT_EQ(list->renameField()->text(), "photo.jpg");
  QTest::keyClick(list->renameField(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(list->renameField());

  // A double-click opens instead.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at("photo.jpg", Col::Name));
  clock.advance(ListBrowser::renameDelay());
  settle();
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_EQ(opened, std::vector<QString>{"photo.jpg"});

  // One of several selected only selects.
  model->selection().setIds(ids({"photo.jpg", "README"}));
  click("photo.jpg", Col::Name);
  EXPECT_FALSE(list->renamePending());
  EXPECT_EQ(model->selection().ids(), ids({"photo.jpg"}));

  // Another column of the only selected row does not rename.
  click("photo.jpg", Col::Kind);
  EXPECT_FALSE(list->renamePending());

  // The name column moved to the fourth place: the leftmost cell no longer
  // renames, the name cell does, and the field lies over the name.
  list->header()->moveSection(list->header()->visualIndex(Col::Name), 3);
  QCoreApplication::processEvents();
  ASSERT_EQ(list->header()->logicalIndexAt(5), Col::Kind);
  click("photo.jpg", Col::Kind);
  EXPECT_FALSE(list->renamePending());
  click("photo.jpg", Col::Name);
  EXPECT_TRUE(list->renamePending());
  clock.advance(ListBrowser::renameDelay());
  settle();
  ASSERT_TRUE(list->renameField());
  const QRect name = list->visualRect(cell("photo.jpg", Col::Name));
  const QRect field = list->renameField()->geometry();
  EXPECT_GE(field.left(), name.left() - 2);
  EXPECT_LE(field.right(), name.right() + 2);
  EXPECT_GT(name.left(), list->header()->sectionSize(Col::Kind));
}

// A press on the name of the only selected row renames once it is let go
// where it was pressed, after the wait for a double click counted from
// there. While it is held nothing is renamed: a drag to another program may
// start well after the press (the desktop sends the moves when it can) and
// end far away, and leaves no rename behind.
TEST_F(ListBrowserTest, ANamePressRenamesOnceLetGoAndNeverWhileHeldOrMovedAway) {
  openAt(docs(), "/Docs");
  makeList();
  click("photo.jpg", Col::Name);
  ASSERT_EQ(model->selection().ids(), ids({"photo.jpg"}));
  const QPoint name = at("photo.jpg", Col::Name);

  struct Case {
    const char *what;
    QPoint letGo; // from the press
    bool renames;
  };
  for (const Case &press :
       {Case{"moved away and let go there", {0, 120}, false}, Case{"let go where pressed", {}, true}}) {
    SCOPED_TRACE(press.what);
    model->selection().setIds(ids({"photo.jpg"}));
    settle();
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, name);
    clock.advance(ListBrowser::renameDelay() * 2);
    settle();
    EXPECT_FALSE(model->edits().renaming()) << "while held";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, name + press.letGo);
    clock.advance(ListBrowser::renameDelay());
    settle();
    EXPECT_EQ(model->edits().renaming().has_value(), press.renames);
    EXPECT_EQ(list->renameField() != nullptr, press.renames);
  }
}

TEST_F(ListBrowserTest, ThumbnailsAndTakenDatesLandInTheirColumnsAfterAMove) {
  openAt(docs(), "/Docs");
  list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
  list->resize(900, 300);
  // Date Taken first, Name last, before anything is shown or asked.
  list->header()->moveSection(list->header()->visualIndex(Col::Taken), 0);
  list->header()->moveSection(list->header()->visualIndex(Col::Name), 4);
  QSignalSpy changes(&list->table(), &QAbstractItemModel::dataChanged);
  list->show();
  QCoreApplication::processEvents();
  settleMedia();
  QCoreApplication::processEvents();
  EXPECT_EQ(text("photo.jpg", Col::Taken), EntryDates::text(kListTaken));
  EXPECT_EQ(text("photo.jpg", Col::Kind), "Image");
  bool taken = false;
  bool picture = false;
  for (const QList<QVariant> &change : changes) {
    const auto index = change[0].value<QModelIndex>();
    if (index.row() != rowOf("photo.jpg"))
      continue;
    taken |= index.column() == Col::Taken;
    picture |= index.column() == Col::Name;
    EXPECT_TRUE(index.column() == Col::Taken || index.column() == Col::Name) << index.column();
  }
  EXPECT_TRUE(taken);
  EXPECT_TRUE(picture);
  // On screen the date is in the first place and the picture in the last.
  EXPECT_EQ(list->visualRect(cell("photo.jpg", Col::Taken)).left(), 0);
  EXPECT_GT(list->visualRect(cell("photo.jpg", Col::Name)).left(),
            list->visualRect(cell("photo.jpg", Col::Size)).left());
}

TEST_F(ListBrowserTest, DropsGoIntoTheFolderRowOrTheShownFolder) {
  openAt(docs(), "/Docs");
  vantorell::testing::FakeTransferCenter transfers;
  makeList();
  QTemporaryDir here;
  QFile file(here.filePath("a.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QMimeData fromFileManager;
  fromFileManager.setUrls({QUrl::fromLocalFile(here.filePath("a.txt"))});

  // The names in each folder are looked at before its copy starts.
  dragTo(fromFileManager, at("photo.jpg", Col::Name), true);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return transfers.copies.size() == 1u; }));
  const QPoint below(50, list->visualRect(cell(list->table().entry(5).name, Col::Name)).bottom() + 30);
  dragTo(fromFileManager, below, true);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return transfers.copies.size() == 2u; }));
  dragTo(fromFileManager, at("Album", Col::Kind), true);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return transfers.copies.size() == 3u; }));
  EXPECT_EQ(transfers.copies[0].folder, "/Docs");
  EXPECT_EQ(transfers.copies[1].folder, "/Docs");
  EXPECT_EQ(transfers.copies[2].folder, "/Docs/Album");
  EXPECT_FALSE(model->sheets().dropHint());

  // Resting on a folder row shows its hint and opens it after 0.8 s.
  dragTo(fromFileManager, at("Album", Col::Name), false);
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, "Copy 1 file to Album");
  EXPECT_FALSE(model->sheets().dropHint()->framesFiles);
  EXPECT_EQ(SpringLoader::shared().target(), listed("Album").id());
  clock.advance(SpringLoader::kDelay);
  settle();
  EXPECT_EQ(model->location(), folder("/Docs/Album"));
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(list->viewport(), &leave);
  EXPECT_FALSE(model->sheets().dropHint());
}

// A folder dragged from the window never springs open under its own drag,
// while another folder row still does.
TEST_F(ListBrowserTest, AFolderDoesNotSpringOpenUnderItsOwnDrag) {
  openAt(docs(), "/Docs");
  makeList();
  PhonePromiseProvider own({listed("Album")});
  dragTo(own, at("Album", Col::Name), false);
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_EQ(model->sheets().dropHint()->label, "A folder can't go inside itself");
  EXPECT_FALSE(SpringLoader::shared().target());
  clock.advance(SpringLoader::kDelay);
  settle();
  EXPECT_EQ(model->location(), folder("/Docs"));
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(list->viewport(), &leave);

  PhonePromiseProvider other({listed("photo.jpg")});
  dragTo(other, at("Album", Col::Name), false);
  EXPECT_EQ(SpringLoader::shared().target(), listed("Album").id());
  QCoreApplication::sendEvent(list->viewport(), &leave);
  SpringLoader::shared().cancel();
}

// Going to another folder while a name is being typed renames with what was
// typed, as leaving the field does.
TEST_F(ListBrowserTest, NavigationDuringARenameCommitsTheTypedName) {
  openAt(docs(), "/Docs");
  makeList();
  model->edits().startRename(listed("photo.jpg"));
  spin();
  ASSERT_TRUE(list->renameField());
  list->renameField()->selectAll();
  QTest::keyClicks(list->renameField(), "holiday.jpg");
  model->go(folder("/Docs/Album"));
  settle();
  EXPECT_FALSE(list->renameField());
  EXPECT_FALSE(model->edits().renaming());
  const std::shared_ptr<PhoneDevice> device = center->phone()->device;
  EXPECT_TRUE(vantorell::testing::waitUntil([&] {
    settle();
    for (const Entry &entry : device->list(firstStorage(), "/Docs"))
      if (entry.name == "holiday.jpg")
        return true;
    return false;
  }));
}

// A drag near the bottom edge scrolls the rows, so a folder below the shown
// rows can be reached, and the folder row that would take the drop is
// highlighted.
TEST_F(ListBrowserTest, ADragScrollsAtTheEdgesAndMarksTheFolderRowItWouldDropInto) {
  std::vector<ViewFile> files;
  static std::vector<QByteArray> names;
  names.clear();
  for (int k = 0; k < 40; ++k)
    names.push_back(QStringLiteral("Long/d%1/x.txt").arg(k, 2, 10, QLatin1Char('0')).toUtf8());
  for (const QByteArray &name : names)
    files.emplace_back(name.constData());
  openAt(viewFixture(files), "/Long");
  makeList();
  model->arrangement().setSortKey(SortKey::name);
  settle();
  QScrollBar *bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_EQ(bar->value(), 0);
  QMimeData fromFileManager;
  QTemporaryDir here;
  QFile file(here.filePath("a.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  fromFileManager.setUrls({QUrl::fromLocalFile(here.filePath("a.txt"))});

  const QPoint bottom(100, list->viewport()->height() - 4);
  dragTo(fromFileManager, bottom, false);
  EXPECT_GT(bar->value(), 0) << "a step at once";
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return bar->value() == bar->maximum(); }))
      << "and on while the drag rests there";
  const int zeta = list->table().rowCount() - 1;
  const Entry last = list->table().entry(zeta);
  const QPoint over = list->visualRect(list->table().index(zeta, Col::Kind)).center();
  QDragMoveEvent move(over, Qt::CopyAction, &fromFileManager, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &move);
  EXPECT_EQ(list->dropRow(), last.id());
  const QImage marked = list->viewport()->grab().toImage();
  QDragMoveEvent off(list->visualRect(list->table().index(zeta - 1, Col::Kind)).center(), Qt::CopyAction,
                     &fromFileManager, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &off);
  EXPECT_EQ(list->dropRow(), list->table().entry(zeta - 1).id());
  const QImage plain = list->viewport()->grab().toImage();
  const qreal ratio = marked.devicePixelRatio();
  const QPoint pixel((over + QPoint(0, 6)) * ratio);
  EXPECT_NE(marked.pixelColor(pixel), plain.pixelColor(pixel));

  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(list->viewport(), &leave);
  const int stopped = bar->value();
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), stopped);
  EXPECT_FALSE(list->dropRow());
}

// Sizes are drawn with digits of one width, whatever the font's own digits.
TEST(ListBrowserDigits, SizesUseDigitsOfOneWidth) {
  for (const char *family : {"DejaVu Sans", "Z003", "URW Gothic", "C059", "Nimbus Sans"}) {
    const QFont font = ListBrowserDelegate::tabularDigits(QFont(QString::fromLatin1(family), 12));
    const QFontMetricsF metrics(font);
    for (char digit = '1'; digit <= '9'; ++digit)
      EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0')))
          << family << " " << digit;
  }
}

TEST_F(ListBrowserTest, ColumnWidthsAndOrderAreKept) {
  openAt(docs(), "/Docs");
  makeList();
  list->header()->resizeSection(Col::Size, 120);
  list->header()->moveSection(list->header()->visualIndex(Col::Kind), 4);
  list.reset();
  EXPECT_TRUE(defaults.store().dataValue(ListBrowser::kHeaderKey).has_value());

  makeList();
  EXPECT_EQ(list->header()->sectionSize(Col::Size), 120);
  EXPECT_EQ(list->header()->visualIndex(Col::Kind), 4);
  EXPECT_EQ(list->header()->sortIndicatorSection(), Col::Name);
}

// Wide kept columns in a window 1,000 pixels wide: the name takes what the
// others leave, no horizontal scroll bar shows and Right scrolls nothing.
TEST_F(ListBrowserTest, TheTableFitsItsWindowAndNeverScrollsSideways) {
  openAt(docs(), "/Docs");
  makeList();
  list->header()->resizeSection(Col::Size, 200);
  list->header()->resizeSection(Col::Modified, 260);
  list->header()->resizeSection(Col::Taken, 220);
  list.reset();

  list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
  list->resize(1000, 400);
  list->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(list->header()->sectionSize(Col::Size), 200);
  EXPECT_EQ(list->header()->length(), list->viewport()->width());
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  const int kind = list->header()->sectionSize(Col::Kind);
  EXPECT_EQ(kind, list->fittedWidth(Col::Kind));
  EXPECT_EQ(list->header()->sectionSize(Col::Name), list->viewport()->width() - kind - 200 - 260 - 220);

  list->setFocus();
  list->setCurrentIndex(cell("notes.txt", Col::Name));
  for (int k = 0; k < 3; ++k)
    QTest::keyClick(list.get(), Qt::Key_Right);
  EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(list->header()->offset(), 0);

  // A narrower window narrows only the name, down to its minimum.
  list->resize(900, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(list->header()->length(), std::max(list->viewport()->width(), kind + 200 + 260 + 220 + 160));
  EXPECT_EQ(list->header()->sectionSize(Col::Size), 200);
}

// Half a screen wide, the name keeps its minimum of 160 whatever widths the
// other columns keep, and the table scrolls sideways instead of cutting
// every name.
TEST_F(ListBrowserTest, TheNameKeepsItsMinimumAndANarrowTableScrollsSideways) {
  openAt(docs(), "/Docs");
  const int minimum = ListBrowserModel::info(Col::Name).minimumWidth;
  ASSERT_EQ(minimum, 160);
  struct Case {
    int width;
    int kept; // the width kept for Date Modified
  };
  for (const Case c : {Case{540, 150}, Case{1000, 700}, Case{300, 150}}) {
    SCOPED_TRACE(c.width);
    makeList();
    list->header()->resizeSection(Col::Modified, c.kept);
    list.reset();
    list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
    list->resize(c.width, 400);
    list->show();
    QCoreApplication::processEvents();
    QHeaderView *top = list->header();
    int others = 0;
    for (int column = 0; column < top->count(); ++column)
      if (column != Col::Name && !top->isSectionHidden(column))
        others += top->sectionSize(column);
    // A kept width too narrow for a whole date widens to one.
    EXPECT_EQ(top->sectionSize(Col::Modified), std::max(c.kept, list->fittedWidth(Col::Modified)));
    EXPECT_EQ(top->sectionSize(Col::Name), std::max(minimum, list->viewport()->width() - others));
    EXPECT_GE(top->sectionSize(Col::Name), minimum);
    EXPECT_EQ(list->horizontalScrollBar()->maximum() > 0, top->length() > list->viewport()->width());
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0) << "the columns don't fit: the table scrolls";
    // The window widened: the name takes the room again.
    list->resize(c.width + others + 400, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(top->sectionSize(Col::Name), list->viewport()->width() - others);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  }
}

// The columns follow the font in use: at 13 points every date shows whole,
// also over widths kept from a smaller font, and in a window of 800 by 600
// the name gives way before any date is cut. A cell too narrow for its text
// (a column a person narrowed) has the text in its tooltip; one that shows
// it whole has none.
TEST_F(ListBrowserTest, ColumnsFitWholeDatesInTheFontInUse) {
  openAt(docs(), "/Docs");
  const QFont before = QApplication::font();
  auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  const auto cut = [this](const QString &name, int column) {
    QStyleOptionViewItem option;
    option.initFrom(list.get());
    option.font = list->font();
    option.widget = list.get();
    option.rect = list->visualRect(cell(name, column));
    return static_cast<ListBrowserDelegate *>(list->itemDelegate())->cutText(option, cell(name, column));
  };
  makeList();
  settleMedia();
  // A person narrows the date: it is cut, and its tooltip holds it.
  list->header()->resizeSection(Col::Modified, 70);
  EXPECT_EQ(cut("notes.txt", Col::Modified), text("notes.txt", Col::Modified));
  EXPECT_EQ(cut("notes.txt", Col::Kind), "") << "a whole text has no tooltip";
  list.reset(); // keeps the narrow width

  QFont big = before;
  big.setPointSizeF(13);
  QApplication::setFont(big);
  for (const int width : {900, 560}) {
    SCOPED_TRACE(width);
    makeList();
    list->resize(width, 400);
    QCoreApplication::processEvents();
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("photo.jpg"), QStringLiteral("clip.mp4")})
      for (const int column : {int(Col::Kind), int(Col::Size), int(Col::Modified), int(Col::Taken)})
        EXPECT_EQ(cut(name, column), "") << name.toStdString() << " " << column;
    EXPECT_EQ(text("photo.jpg", Col::Taken), EntryDates::text(kListTaken));
    EXPECT_GE(list->header()->sectionSize(Col::Name), ListBrowserModel::info(Col::Name).minimumWidth);
    list.reset();
  }

  // The font grows under a shown list: its dates widen with it.
  QApplication::setFont(before);
  makeList();
  list->header()->resizeSection(Col::Modified, list->fittedWidth(Col::Modified));
  const int small = list->header()->sectionSize(Col::Modified);
  QApplication::setFont(big);
  QCoreApplication::processEvents();
  EXPECT_GT(list->header()->sectionSize(Col::Modified), small);
  EXPECT_EQ(cut("notes.txt", Col::Modified), "");
}

} // namespace

namespace {

// Taking the keyboard (a switch of view, back from a sheet or a notice) the
// list tells a screen reader of its current row after itself, as a move of
// the row does.
TEST_F(ListBrowserTest, TakingTheKeyboardTellsTheCurrentRowAfterTheView) {
  openAt(docs(), "/Docs");
  makeList();
  list->setCurrentIndex(cell("notes.txt", Col::Name));
  QStringList told;
  vantorell::AccessibleElement::setTellProbe([&told](QAccessibleEvent &event) {
    if (event.type() == QAccessible::Focus)
      if (QAccessibleInterface *told_ = event.accessibleInterface())
        told << told_->text(QAccessible::Name);
  });
  const auto quiet = qScopeGuard([] { vantorell::AccessibleElement::setTellProbe({}); });
  QWidget other;
  other.show();
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
  list->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told, QStringList({"notes.txt"}));
}

} // namespace
