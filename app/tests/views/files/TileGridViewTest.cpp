// The icon view on the real browser model over the simulated phone: the flow
// layout and month headers, the selection both ways, clicks, the context
// menu, tiles (thumbnails, counts, the copy button), the rename through the
// view, drops in and drags out, and the headers' toggles.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/WindowSheets.h"
#include "views/design/AccessibleElement.h"
#include "views/design/AccessibleWords.h"
#include "views/design/Theme.h"

#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDragSource.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/RenameField.h"
#include "views/files/SpringLoader.h"
#include "views/files/TileDelegate.h"
#include "views/files/TileGeometry.h"
#include "views/files/TileGridAccessible.h"
#include "views/files/TypeAhead.h"

#include "support/FakeTransferCenter.h"
#include "support/ScopedEnv.h"

#include "support/FakeDialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vantorell;

namespace {

constexpr std::int64_t kTileGridNov = 1699000000; // 2023-11-03
constexpr std::int64_t kTileGridDec = 1701600000; // 2023-12-03

class TileGridViewTest : public vantorell::testing::BrowserModelTest {
protected:
  void TearDown() override {
    view.reset();
    thumbs.reset();
    facts.reset();
    EntryActions::setOpener({});
    EntryDragSource::setRunner({});
    SpringLoader::shared().cancel();
    BrowserModelTest::TearDown();
  }

  // A bare phone with the given files (path, size 1, an optional date).
  static QByteArray phoneWith(const std::vector<std::pair<QString, std::int64_t>> &files, const QString &extra = {}) {
    QByteArray json = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)";
    for (size_t i = 0; i < files.size(); ++i) {
      json += (i ? "," : "") + QByteArray(R"({"path":")") + files[i].first.toUtf8() + R"(","size":1)";
      if (files[i].second)
        json += R"(,"modified":)" + QByteArray::number(files[i].second);
      json += "}";
    }
    if (!extra.isEmpty())
      json += "," + extra.toUtf8();
    return json + "]}";
  }

  // Opens the phone, goes to `at` and shows the icon view 800 wide.
  // `at`: a folder's path, or "photos" for the shortcut.
  void show(const QByteArray &fixture, const QString &at) {
    openWindow(fixture);
    model->go(at == QStringLiteral("photos") ? photos() : folder(at), true);
    settle();
    thumbs = std::make_unique<Thumbnails>(*center);
    facts = std::make_unique<MediaFacts>(*center);
    view = std::make_unique<IconBrowser>(model.get());
    view->setCaches(*thumbs, *facts);
    view->resize(800, 600);
    view->show();
    QApplication::processEvents();
    ASSERT_EQ(view->viewport()->width(), 800);
  }
  QModelIndex indexOf(const QString &name) const {
    const auto &shown = view->rows()->entries();
    for (size_t k = 0; k < shown.size(); ++k)
      if (shown[k].name == name)
        return view->rows()->index(static_cast<int>(k));
    ADD_FAILURE() << "not shown: " << name.toStdString();
    return {};
  }
  const Entry &entryOf(const QString &name) const { return view->rows()->entry(indexOf(name).row()); }
  QWidget *port() const { return view->viewport(); }
  void click(const QPoint &at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(port(), Qt::LeftButton, modifiers, at);
    QApplication::processEvents();
  }
  QPoint pictureOf(const QString &name) const { return view->boxRect(indexOf(name)).center(); }
  QPoint labelOf(const QString &name) const { return view->labelRect(indexOf(name)).center() + QPoint(0, -6); }
  void hover(const QPoint &at) {
    QTest::mouseMove(port(), at);
    QMouseEvent move(QEvent::MouseMove, at, port()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &move);
  }
  QMenu *rightClick(const QPoint &at) {
    QTest::mousePress(port(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, port()->mapToGlobal(at));
    QApplication::sendEvent(port(), &menuEvent);
    QTest::mouseRelease(port(), Qt::RightButton, {}, at);
    const QList<QMenu *> menus = view->findChildren<QMenu *>();
    return menus.isEmpty() ? nullptr : menus.back();
  }
  static QStringList titles(QMenu *menu) {
    QStringList texts;
    for (QAction *action : menu->actions())
      if (!action->isSeparator())
        texts << AccessibleWords::menuItemName(action->text());
    return texts;
  }
  QSet<std::uint64_t> idsOf(const QStringList &names) const {
    QSet<std::uint64_t> ids;
    for (const QString &name : names)
      ids.insert(entryOf(name).id());
    return ids;
  }
  QStringList viewSelection() const {
    QStringList names;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
      names << view->rows()->entry(index.row()).name;
    names.sort();
    return names;
  }
  void drag(QMimeData &data, const QPoint &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Offscreen there is no drag under way: each move enters anew.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(port(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(port(), &move);
  }
  Location photos() const { return Location::shortcut(Shortcut::photos); }
  QByteArray photosOverTwoMonths() const {
    return phoneWith({{"DCIM/Camera/nov1.jpg", kTileGridNov},
                      {"DCIM/Camera/nov2.jpg", kTileGridNov + 60},
                      {"DCIM/Camera/dec1.jpg", kTileGridDec},
                      {"DCIM/Camera/dec2.jpg", kTileGridDec + 60}});
  }

  std::unique_ptr<Thumbnails> thumbs;
  std::unique_ptr<MediaFacts> facts;
  std::unique_ptr<IconBrowser> view;
};

// Whatever a tile draws for its selection stays inside the item the view
// repaints for it, so that no sliver of an old outline stays beside a label
// once the selection moves on or a rename ends.
TEST_F(TileGridViewTest, ASelectedTileDrawsNothingOutsideItsItem) {
  const QString name = QStringLiteral("a_rather_long_name_without_any_breaks_0123456789.jpg");
  show(phoneWith({{"F/" + name, 0}}), "/F");
  const QModelIndex at = indexOf(name);
  model->selection().setIds(idsOf({name}));
  QApplication::processEvents();
  const QImage selected = port()->grab().toImage();
  model->selection().setIds({});
  QApplication::processEvents();
  const QImage plain = port()->grab().toImage();
  const QRect item = view->visualRect(at);
  int changed = 0;
  int outside = 0;
  for (int y = 0; y < selected.height(); ++y)
    for (int x = 0; x < selected.width(); ++x)
      if (selected.pixel(x, y) != plain.pixel(x, y)) {
        ++changed;
        if (!item.contains(x, y))
          ++outside;
      }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outside, 0) << "of " << changed << " changed pixels, around " << item.x() << "," << item.y();
}

// In the dark appearance, the focus ring round the current tile, as the view
// draws it, keeps 3:1 against what lies under it on each of its four sides.
TEST_F(TileGridViewTest, TheFocusRingKeepsItsContrastInTheDark) {
  Theme::setAppearance(Appearance::dark);
  const auto restore = qScopeGuard([] { Theme::setAppearance(Appearance::system); });
  show(phoneWith({{"F/a.txt", 0}, {"F/b.txt", 0}}), "/F");
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  const QModelIndex at = indexOf(QStringLiteral("b.txt"));
  view->setCurrentIndex(at);
  model->selection().setIds({});
  view->clearFocus();
  QApplication::processEvents();
  const QImage plain = port()->grab().toImage();
  view->setFocus(Qt::TabFocusReason);
  view->setCurrentIndex(at);
  model->selection().setIds({});
  QApplication::processEvents();
  ASSERT_TRUE(view->hasFocus());
  const QImage ringed = port()->grab().toImage();
  const qreal scale = ringed.devicePixelRatio();
  const QRect box = view->boxRect(at);
  // The strongest pixel the ring changed in a band outside the picture's
  // box, on each side.
  const auto strongest = [&](const QRect &band) {
    double best = 1.0;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x) {
        const QPoint p(int(x * scale), int(y * scale));
        if (!ringed.rect().contains(p))
          continue;
        best = std::max(best, Theme::contrast(ringed.pixelColor(p), plain.pixelColor(p)));
      }
    return best;
  };
  const int reach = 6;
  const int inset = box.width() / 4;
  const std::vector<std::pair<const char *, QRect>> sides = {
      {"top", QRect(QPoint(box.left() + inset, box.top() - reach), QPoint(box.right() - inset, box.top() - 1))},
      {"bottom",
       QRect(QPoint(box.left() + inset, box.bottom() + 1), QPoint(box.right() - inset, box.bottom() + reach))},
      {"left", QRect(QPoint(box.left() - reach, box.top() + inset), QPoint(box.left() - 1, box.bottom() - inset))},
      {"right", QRect(QPoint(box.right() + 1, box.top() + inset), QPoint(box.right() + reach, box.bottom() - inset))},
  };
  for (const auto &[side, band] : sides) {
    const double ratio = strongest(band);
    EXPECT_GE(ratio, 3.0) << side;
    std::printf("focus ring, %s: %.2f:1\n", side, ratio);
  }
}

TEST_F(TileGridViewTest, FlowLayoutFollowsTheNumbersAndTheTileSize) {
  show(phoneWith({{"F/a1.txt", 0},
                  {"F/a2.txt", 0},
                  {"F/a3.txt", 0},
                  {"F/a4.txt", 0},
                  {"F/a5.txt", 0},
                  {"F/a6.txt", 0},
                  {"F/a7.txt", 0}}),
       "/F");
  ASSERT_EQ(view->rows()->rowCount(), 7);
  // 800 wide: 768 between the insets, five 120-wide items, the rest spread
  // evenly (42 between columns); rows of 156 are 16 apart; no header.
  ASSERT_EQ(view->sectionCount(), 1);
  EXPECT_TRUE(view->headerRect(0).isEmpty());
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(view->visualRect(view->rows()->index(k)), QRect(16 + (k % 5) * 162, 8 + (k / 5) * 172, 120, 156)) << k;
  EXPECT_EQ(view->indexAt(QPoint(16 + 162 + 5, 8 + 172 + 5)).row(), 6);
  EXPECT_FALSE(view->indexAt(QPoint(16 + 125, 20)).isValid()); // between columns
  EXPECT_EQ(view->labelRect(view->rows()->index(0)), QRect(16, 8 + 122, 120, 34));
  EXPECT_EQ(view->boxRect(view->rows()->index(0)), QRect(20, 12, 112, 112));

  const int relayouts = view->relayoutCount();
  model->setTileSize(128);
  EXPECT_EQ(view->relayoutCount(), relayouts + 1);
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(view->visualRect(view->rows()->index(k)).size(), QSize(136, 172)) << k;
  // The same size again lays nothing out.
  model->setTileSize(128);
  EXPECT_EQ(view->relayoutCount(), relayouts + 1);
}

TEST_F(TileGridViewTest, MonthsHaveHeadersAndACollapsedMonthShowsItsHeaderOnly) {
  show(photosOverTwoMonths(), "photos");
  ASSERT_EQ(view->sectionCount(), 2);
  const QRect first = view->headerRect(0);
  EXPECT_EQ(first, QRect(0, 0, 800, 44));
  int top = INT_MAX;
  for (int row = 0; row < view->rows()->rowCount(); ++row)
    if (view->sectionOf(row) == 0)
      top = std::min(top, view->visualRect(view->rows()->index(row)).top());
  EXPECT_EQ(top, 44 + 8);
  EXPECT_EQ(view->headerRect(1).top(), 44 + 8 + 156 + 20);
  EXPECT_EQ(view->headerRect(1).height(), 44);

  // Collapsing the first month keeps its header and hides its tiles.
  model->arrangement().toggleGroup(view->header(0).id(), false);
  ASSERT_TRUE(view->header(0).collapsed());
  EXPECT_EQ(view->headerRect(1).top(), 44);
  for (int row = 0; row < view->rows()->rowCount(); ++row)
    if (view->rows()->entry(row).name.startsWith(view->header(0).title().startsWith("November") ? "nov" : "dec")) {
      EXPECT_EQ(view->sectionOf(row), -1);
      EXPECT_TRUE(view->visualRect(view->rows()->index(row)).isNull());
    }
}

TEST_F(TileGridViewTest, SelectionMirrorsBothWaysWithoutRelayout) {
  show(phoneWith({{"F/a.txt", 0},
                  {"F/b.txt", 0},
                  {"F/c.txt", 0},
                  {"F/d.txt", 0},
                  {"F/e.txt", 0},
                  {"F/f.txt", 0},
                  {"F/g.txt", 0}}),
       "/F");
  const int relayouts = view->relayoutCount();
  model->selection().setIds(idsOf({"b.txt", "c.txt"}));
  EXPECT_EQ(viewSelection(), (QStringList{"b.txt", "c.txt"}));
  EXPECT_EQ(view->relayoutCount(), relayouts);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);

  // A selected tile paints its accent border (the grab shows it).
  const QImage shot = view->viewport()->grab().toImage();
  const QRect box = view->boxRect(indexOf("b.txt"));
  const QColor accent = view->palette().color(QPalette::Highlight);
  const QColor edge = shot.pixelColor(box.left() + 1, box.center().y());
  EXPECT_LT(std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green()) +
                std::abs(edge.blue() - accent.blue()),
            40);

  // (Clicks and Ctrl+clicks on tiles: FileViewsTest.)
  model->selection().setIds(idsOf({"e.txt", "g.txt"}));
  click(QPoint(400, 560)); // empty space
  EXPECT_TRUE(model->selection().ids().isEmpty());

  // A rubber band from empty space selects the tiles it meets.
  QTest::mousePress(port(), Qt::LeftButton, {}, QPoint(5, 3));
  for (const QPoint at : {QPoint(200, 100), QPoint(400, 200)}) {
    QMouseEvent drag(QEvent::MouseMove, at, port()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &drag);
  }
  QTest::mouseRelease(port(), Qt::LeftButton, {}, QPoint(400, 200));
  EXPECT_EQ(model->selection().ids(), idsOf({"a.txt", "b.txt", "c.txt", "f.txt", "g.txt"}));

  // Keys after EntryActions: arrows move over the grid (five columns).
  click(pictureOf("a.txt"));
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(model->selection().ids(), idsOf({"b.txt"}));
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(model->selection().ids(), idsOf({"g.txt"}));
  QTest::keyClick(view.get(), Qt::Key_Up);
  EXPECT_EQ(model->selection().ids(), idsOf({"b.txt"}));
  // A typed letter goes to EntryActions first: type-ahead selects by name.
  TypeAhead::shared() = TypeAhead(); // no prefix left from another test
  QTest::keyClick(view.get(), Qt::Key_F, Qt::NoModifier);
  EXPECT_EQ(model->selection().ids(), idsOf({"f.txt"}));
  EXPECT_EQ(viewSelection(), QStringList{"f.txt"});
  EXPECT_EQ(view->relayoutCount(), relayouts);
}

// Shift-click and Shift+arrows take the run between the anchor and the new
// end in the order shown, across rows (five tiles a row here): not the
// rectangle the two tiles span, which stays the rubber band's.
TEST_F(TileGridViewTest, ShiftClickAndShiftArrowsTakeTheRunInTheOrderShown) {
  show(phoneWith({{"F/a.jpg", 0},
                  {"F/b.jpg", 0},
                  {"F/c.jpg", 0},
                  {"F/d.jpg", 0},
                  {"F/e.jpg", 0},
                  {"F/f.jpg", 0},
                  {"F/g.jpg", 0},
                  {"F/h.jpg", 0}}),
       "/F");
  const QStringList all{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"};
  click(pictureOf("a.jpg"));
  click(pictureOf("h.jpg"), Qt::ShiftModifier);
  EXPECT_EQ(model->selection().ids(), idsOf(all));
  // Backwards, from a later anchor: the run again.
  click(pictureOf("g.jpg"));
  click(pictureOf("b.jpg"), Qt::ShiftModifier);
  EXPECT_EQ(model->selection().ids(), idsOf({"b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"}));

  click(pictureOf("a.jpg"));
  for (int k = 0; k < 7; ++k)
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(model->selection().ids(), idsOf(all));
  click(pictureOf("a.jpg"));
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(model->selection().ids(), idsOf({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}));
  EXPECT_EQ(viewSelection(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}));
}

// Keys that neither the entry actions nor type-ahead take do nothing: Space
// does not select the current tile, punctuation does not search.
TEST_F(TileGridViewTest, SpaceAndPunctuationSelectNothing) {
  show(phoneWith({{"F/a.txt", 0}, {"F/_b.txt", 0}, {"F/c.txt", 0}}), "/F");
  TypeAhead::shared() = TypeAhead();
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_C, Qt::NoModifier);
  EXPECT_EQ(model->selection().ids(), idsOf({"c.txt"}));
  model->selection().setIds({});
  spin();
  QTest::keyClick(view.get(), Qt::Key_Space, Qt::NoModifier);
  EXPECT_TRUE(model->selection().ids().isEmpty());
  QTest::keyClick(view.get(), Qt::Key_Underscore, Qt::NoModifier);
  EXPECT_TRUE(model->selection().ids().isEmpty());
  EXPECT_TRUE(viewSelection().isEmpty());
}

// Screen readers read the tiles' names, values and help, and the months'
// titles, through the grid's accessibility interface.
TEST_F(TileGridViewTest, TilesAreReadByScreenReaders) {
  show(phoneWith({{"F/a.jpg", 0}, {"F/Sub/x.txt", 0}}), "/F");
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->role(), QAccessible::List);
  ASSERT_EQ(grid->childCount(), 2);
  QStringList names;
  for (int k = 0; k < grid->childCount(); ++k) {
    QAccessibleInterface *tile = grid->child(k);
    ASSERT_TRUE(tile && tile->isValid());
    EXPECT_EQ(tile->role(), QAccessible::ListItem);
    EXPECT_EQ(tile->parent(), grid);
    EXPECT_EQ(grid->indexOfChild(tile), k);
    EXPECT_EQ(grid->child(k), tile) << "the same child each time";
    names << tile->text(QAccessible::Name);
    EXPECT_EQ(tile->text(QAccessible::Help), "Double-click to open; press Space to preview");
    const QString value = tile->text(QAccessible::Value);
    EXPECT_TRUE(value == "Folder" || value.startsWith("photo, ")) << value.toStdString();
    const QRect place = tile->rect();
    EXPECT_EQ(grid->childAt(place.center().x(), place.center().y()), tile);
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{"Sub", "a.jpg"}));
}

TEST_F(TileGridViewTest, MonthHeadersAreReadByScreenReaders) {
  show(photosOverTwoMonths(), "photos");
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_TRUE(grid && grid->childCount() > 0);
  QAccessibleInterface *month = grid->child(0);
  EXPECT_EQ(month->role(), QAccessible::Button);
  EXPECT_EQ(month->text(QAccessible::Name), view->header(0).title());
  EXPECT_EQ(month->text(QAccessible::Value), "Hide");
  EXPECT_TRUE(month->state().expanded);
}

// A month is reached and selected by the keys alone: Up from a month's first
// row puts the keys on its header (a screen reader is told, as of a tile),
// Space hides and shows the month, Shift+Down selects all its tiles, Down
// from a month's last row reaches the next month's header; each tile says
// its month after its name, and "New" when it is.
TEST_F(TileGridViewTest, AMonthIsReachedShownAndSelectedByTheKeys) {
  std::vector<std::pair<QString, bool>> heard; // name, focused
  AccessibleElement::setTellProbe([&heard](QAccessibleEvent &event) {
    if (event.type() == QAccessible::Focus)
      heard.emplace_back(event.accessibleInterface()->text(QAccessible::Name),
                         event.accessibleInterface()->state().focused);
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setTellProbe({}); });
  show(photosOverTwoMonths(), "photos");
  ASSERT_EQ(view->sectionCount(), 2);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->setFocus(Qt::OtherFocusReason);
  view->selectionModel()->setCurrentIndex(view->tileIndex(1, 1), QItemSelectionModel::ClearAndSelect);
  const QString second = view->rows()->entry(view->tileIndex(1, 1).row()).name;
  heard.clear();

  QTest::keyClick(view.get(), Qt::Key_Up);
  EXPECT_EQ(view->focusedHeader(), 1);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), std::make_pair(view->header(1).title(), true));

  QTest::keyClick(view.get(), Qt::Key_Space);
  EXPECT_TRUE(view->header(1).collapsed());
  EXPECT_EQ(view->focusedHeader(), 1) << "the keys stay on the header";
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_FALSE(view->header(1).collapsed());

  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  auto unheard = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  QSet<std::uint64_t> month;
  for (int k = 0; k < view->tileCount(1); ++k)
    month.insert(view->rows()->entry(view->tileIndex(1, k).row()).id());
  EXPECT_EQ(model->selection().ids(), month);
  EXPECT_EQ(view->focusedHeader(), -1);
  // The focus reads the last tile only; how many were taken is said.
  EXPECT_EQ(said, QStringList{QString::number(view->tileCount(1)) + " selected"});

  // Up from the first month's row, then Down twice: the tiles, then the
  // second month's header.
  view->selectionModel()->setCurrentIndex(view->tileIndex(0, 0), QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(view.get(), Qt::Key_Up);
  EXPECT_EQ(view->focusedHeader(), 0);
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->focusedHeader(), -1);
  EXPECT_EQ(view->currentIndex(), view->tileIndex(0, 0));
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->focusedHeader(), 1);

  // A tile is heard with its month.
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.get());
  auto *tiles = dynamic_cast<TileGridAccessible *>(grid);
  ASSERT_NE(tiles, nullptr);
  QAccessibleInterface *tile = tiles->tile(view->tileIndex(1, 1));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->text(QAccessible::Name), second);
  const QString month1 = view->header(1).title().section(QStringLiteral(" · "), 0, 0);
  EXPECT_TRUE(tile->text(QAccessible::Description).endsWith(", in " + month1))
      << tile->text(QAccessible::Description).toStdString();
  EXPECT_TRUE(tile->text(QAccessible::Description).contains(QRegularExpression("^(New )?photo, ")))
      << tile->text(QAccessible::Description).toStdString();
}

// Months and tiles read in the order shown, each child's position asked back
// gives its place, and a collapsed month drops its tiles from the walk.
TEST_F(TileGridViewTest, MonthsAndTilesReadInOrderAndFindTheirPlace) {
  show(photosOverTwoMonths(), "photos");
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.get());
  auto walk = [&] {
    QStringList seen;
    for (int k = 0; k < grid->childCount(); ++k) {
      QAccessibleInterface *child = grid->child(k);
      EXPECT_TRUE(child && child->isValid()) << k;
      if (!child)
        return seen;
      EXPECT_EQ(grid->indexOfChild(child), k) << child->text(QAccessible::Name).toStdString();
      seen << (child->role() == QAccessible::Button ? "#" : "") + child->text(QAccessible::Name).left(3);
    }
    EXPECT_EQ(grid->child(grid->childCount()), nullptr);
    return seen;
  };
  const bool novFirst = view->header(0).title().startsWith("November");
  const QStringList first = novFirst ? QStringList{"#Nov", "nov", "nov"} : QStringList{"#Dec", "dec", "dec"};
  const QStringList second = novFirst ? QStringList{"#Dec", "dec", "dec"} : QStringList{"#Nov", "nov", "nov"};
  EXPECT_EQ(walk(), first + second);
  QAccessibleInterface *lastTile = grid->child(5);

  model->arrangement().toggleGroup(view->header(0).id(), false);
  EXPECT_EQ(walk(), QStringList{first.front()} + second);
  EXPECT_EQ(grid->indexOfChild(lastTile), 3) << "the same tile, moved up";
  EXPECT_EQ(grid->indexOfChild(grid), -1);
}

// The field that renames a tile is read inside its tile, by its own name.
TEST_F(TileGridViewTest, TheRenameFieldIsReadInsideItsTile) {
  show(phoneWith({{"F/a.jpg", 0}, {"F/b.jpg", 0}}), "/F");
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.get());
  QAccessibleInterface *tile = grid->child(grid->indexOfChild(grid->child(0)));
  ASSERT_TRUE(tile);
  const QString name = tile->text(QAccessible::Name);
  EXPECT_EQ(tile->childCount(), 0);
  model->edits().startRename(entryOf(name));
  spin();
  ASSERT_TRUE(view->renameField());
  ASSERT_EQ(tile->childCount(), 1);
  QAccessibleInterface *field = tile->child(0);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->object(), view->renameField());
  EXPECT_EQ(field->role(), QAccessible::EditableText);
  EXPECT_EQ(field->text(QAccessible::Name), "New name for " + name);
  EXPECT_EQ(tile->indexOfChild(field), 0);
  EXPECT_EQ(grid->child(1)->childCount(), 0) << "only the tile being renamed";
  QTest::keyClick(view->renameField(), Qt::Key_Escape);
  spin();
  EXPECT_EQ(tile->childCount(), 0);
}

// A name breaks between words, never inside its extension; a second line too
// long keeps the extension and shortens what stands before it.
TEST(TileLabelLinesTest, NamesBreakBetweenWordsAndKeepTheExtension) {
  QFont font = TileDelegate::labelFont();
  const QFontMetricsF metrics(font);
  const QString cv = QStringLiteral("CV - Ana Ribeiro.docx");
  // Room for all but the last letter: broken anywhere this cut the extension.
  const qreal room = metrics.horizontalAdvance(QStringLiteral("CV - Ana Ribeiro.doc")) + 0.5;
  EXPECT_EQ(TileDelegate::labelLines(cv, false, font, room), (QStringList{"CV - Ana", "Ribeiro.docx"}));
  EXPECT_EQ(TileDelegate::labelLines(cv, false, font, metrics.horizontalAdvance(cv) + 1), QStringList{cv});

  // One long word: broken inside the stem, the extension kept whole.
  const QString photo = QStringLiteral("IMG_20240101_123456789.jpeg");
  const qreal narrow = metrics.horizontalAdvance(QStringLiteral("IMG_20240101_123456789.jp")) + 0.5;
  const QStringList cut = TileDelegate::labelLines(photo, false, font, narrow);
  ASSERT_EQ(cut.size(), 2);
  EXPECT_EQ(cut.join(QString()), photo);
  EXPECT_TRUE(cut[1].endsWith(".jpeg")) << cut[1].toStdString();

  // Too long for two lines: the extension ends the second one.
  const QString lengthy = QStringLiteral("Holiday pictures from the mountains and the lakes of the north.jpg");
  const qreal width = metrics.horizontalAdvance(QStringLiteral("Holiday pictures"));
  const QStringList two = TileDelegate::labelLines(lengthy, false, font, width);
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0], "Holiday pictures");
  EXPECT_TRUE(two[1].endsWith(QStringLiteral("\u2026.jpg"))) << two[1].toStdString();
  EXPECT_LE(metrics.horizontalAdvance(two[1]), width + 0.5);

  // A folder's dot is no extension.
  const QStringList folder = TileDelegate::labelLines(QStringLiteral("Backup 2024.05"), true, font,
                                                      metrics.horizontalAdvance(QStringLiteral("Backup 2024.0")));
  EXPECT_EQ(folder, (QStringList{"Backup", "2024.05"}));
}

TEST_F(TileGridViewTest, ASelectedEntryInACollapsedMonthIsDroppedByTheNextClick) {
  show(photosOverTwoMonths(), "photos");
  const QString hidden = view->header(0).title().startsWith("November") ? "nov1.jpg" : "dec1.jpg";
  const QString other = hidden == "nov1.jpg" ? "dec1.jpg" : "nov1.jpg";
  model->arrangement().toggleGroup(view->header(0).id(), false);
  model->selection().setIds(idsOf({hidden}));
  EXPECT_TRUE(viewSelection().isEmpty());
  click(pictureOf(other));
  EXPECT_EQ(model->selection().ids(), idsOf({other}));
}

TEST_F(TileGridViewTest, DoubleClickOpensAndASlowClickOnTheLabelRenames) {
  show(phoneWith({{"F/Sub/inner.txt", 0}, {"F/a.jpg", 0}, {"F/b.jpg", 0}}), "/F");
  std::vector<QString> opened;
  EntryActions::setOpener([&](const Entry &entry, bool) { opened.push_back(entry.name); });

  QTest::mouseDClick(port(), Qt::LeftButton, {}, pictureOf("a.jpg"));
  EXPECT_EQ(opened, std::vector<QString>{"a.jpg"});

  // A click on the label of the only selected tile renames after the
  // double-click interval and 0.1 s.
  const auto wait = std::chrono::milliseconds(QApplication::doubleClickInterval() + TileGridView::kRenameExtraMs);
  click(pictureOf("b.jpg"));
  EXPECT_FALSE(view->renamePending()); // not selected alone before
  click(labelOf("b.jpg"));
  EXPECT_TRUE(view->renamePending());
  clock.advance(wait - std::chrono::milliseconds(1));
  spin();
  EXPECT_FALSE(model->edits().renaming());
  clock.advance(std::chrono::milliseconds(1));
  spin();
  EXPECT_EQ(model->edits().renaming(), entryOf("b.jpg").id());
  ASSERT_TRUE(view->renameField());
  EXPECT_EQ(view->renameField()->geometry(),
            TileGeometry::editor(view->visualRect(indexOf("b.jpg")), view->tileSize()).toAlignedRect());
  QTest::keyClick(view->renameField(), Qt::Key_Escape);
  spin();
  EXPECT_FALSE(model->edits().renaming());

  // A double-click on the label opens instead; a click on the picture only
  // selects.
  QTest::mouseDClick(port(), Qt::LeftButton, {}, labelOf("b.jpg"));
  clock.advance(wait * 2);
  spin();
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_EQ(opened.back(), "b.jpg");
  click(pictureOf("b.jpg"));
  EXPECT_FALSE(view->renamePending());

  // A folder opens in the window, with history.
  QTest::mouseDClick(port(), Qt::LeftButton, {}, pictureOf("Sub"));
  settle();
  EXPECT_EQ(model->location(), folder("/F/Sub"));
  EXPECT_EQ(model->backList().back(), folder("/F"));
}

TEST_F(TileGridViewTest, APhotoSwitchesToItsThumbnailWithoutRelayout) {
  QTemporaryDir pictures;
  const QString png = pictures.filePath("p.png");
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(png));
  show(phoneWith({{"F/b.txt", 0}}, QStringLiteral(R"({"path":"F/p.png","source":"%1"})").arg(png)), "/F");
  const int relayouts = view->relayoutCount();
  view->viewport()->repaint();
  EXPECT_GE(view->thumbnailRequests(), 1);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !thumbs->image(entryOf("p.png").id()).isNull(); }));
  EXPECT_FALSE(view->look(indexOf("p.png")).thumbnail.isNull());
  EXPECT_EQ(view->relayoutCount(), relayouts);
  // The picture shows inset 6 in the box.
  const QImage shot = view->viewport()->grab().toImage();
  const QRect box = view->boxRect(indexOf("p.png"));
  EXPECT_EQ(shot.pixelColor(box.center()), QColor(Qt::red));
  EXPECT_NE(shot.pixelColor(box.left() + 2, box.center().y()), QColor(Qt::red));
  // A text file asks for no picture.
  EXPECT_TRUE(view->look(indexOf("b.txt")).thumbnail.isNull());
}

TEST_F(TileGridViewTest, TileTextsCountsAndTheCopyButton) {
  EXPECT_EQ(TileDelegate::videoText(std::nullopt), QString::fromUtf8("\u25B6"));
  EXPECT_EQ(TileDelegate::videoText(12'000), QString::fromUtf8("\u25B6 0:12"));
  EXPECT_EQ(TileDelegate::countText(1), "1 item");
  EXPECT_TRUE(TileDelegate::countText(1234).endsWith(" items"));
  for (const auto &[size, side] : std::vector<std::pair<qreal, qreal>>{{80, 40}, {86, 43}, {88, 44}, {200, 44}})
    EXPECT_EQ(TileGeometry::copySide(size), side) << size;

  show(phoneWith({{"F/Sub/inner.txt", 0}, {"F/a.txt", 0}, {"F/b.txt", 0}}), "/F");
  // A hovered folder asks for its count once shown, then shows it in brass
  // and as its tool tip.
  EXPECT_FALSE(view->look(indexOf("Sub")).count);
  hover(pictureOf("Sub"));
  view->viewport()->repaint();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return view->look(indexOf("Sub")).count.has_value(); }));
  EXPECT_EQ(*view->look(indexOf("Sub")).count, 1);
  EXPECT_EQ(view->tileToolTip(indexOf("Sub")), "1 item");
  EXPECT_EQ(view->tileToolTip(indexOf("a.txt")), "");

  // Copy to Computer on one of several selected tiles copies the selection; on an
  // unselected hovered tile only that entry. No "New" outside Photos.
  model->selection().setIds(idsOf({"a.txt", "b.txt"}));
  const QPoint button = TileGeometry::copyButton(view->copyAreaRect(indexOf("a.txt"))).center().toPoint();
  click(button);
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::copyToComputer);
  EXPECT_EQ(model->sheets().sheet()->entries.size(), 2u);
  EXPECT_EQ(model->selection().ids(), idsOf({"a.txt", "b.txt"}));
  model->selection().setIds({});
  hover(pictureOf("Sub"));
  click(TileGeometry::copyButton(view->copyAreaRect(indexOf("Sub"))).center().toPoint());
  ASSERT_EQ(model->sheets().sheet()->entries.size(), 1u);
  EXPECT_EQ(model->sheets().sheet()->entries.front().name, "Sub");
  EXPECT_FALSE(view->look(indexOf("a.txt")).isNew);

  model->setTileSize(80);
  EXPECT_EQ(view->copyAreaRect(indexOf("a.txt")).size(), QSize(40, 40));
}

// Focus by keyboard: the focused tile shows a mark, and the first arrow
// lands on it rather than on the next one.
TEST_F(TileGridViewTest, TheFirstArrowSelectsTheTileThatShowsTheFocus) {
  show(phoneWith({{"F/a.txt", 0}, {"F/b.txt", 0}, {"F/c.txt", 0}}), "/F");
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(view->currentIndex().isValid());
  EXPECT_TRUE(view->look(view->currentIndex()).focused);

  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(model->selection().ids(), idsOf({"a.txt"}));
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(model->selection().ids(), idsOf({"b.txt"}));
}

// With nothing selected (after an import), Delete and Space act on the tile
// that shows the focus: Delete asks about it, Space previews it; neither
// changes the selection.
TEST_F(TileGridViewTest, DeleteAndSpaceActOnTheFocusedTileWhenNoneIsSelected) {
  vantorell::testing::FakeDialogs dialogs;
  std::vector<QString> previewed;
  EntryActions::setOpener([&](const Entry &entry, bool asPreview) {
    if (asPreview)
      previewed.push_back(entry.name);
  });
  show(phoneWith({{"F/a.txt", 0}, {"F/b.txt", 0}, {"F/c.txt", 0}}), "/F");
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(view->currentIndex().isValid());
  const QString focused = model->rows().entries().at(size_t(view->currentIndex().row())).name;
  ASSERT_TRUE(model->selection().ids().isEmpty());
  clock.advance(std::chrono::seconds(2));

  QTest::keyClick(view.get(), Qt::Key_Space);
  EXPECT_EQ(previewed, std::vector<QString>{focused});
  QTest::keyClick(view.get(), Qt::Key_Delete);
  settle();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(dialogs.asked.front().alert.message.contains(focused))
      << dialogs.asked.front().alert.message.toStdString();
  EXPECT_TRUE(model->selection().ids().isEmpty());
}

// In a right-to-left layout the tiles flow from the right and the arrows
// move as they look: Left to the tile on the left, which is the next one;
// Right back. On a month's header, Right (toward the reading's start) hides
// the month and Left shows it.
TEST_F(TileGridViewTest, RightToLeftTheTilesFlowFromTheRightAndTheArrowsMoveAsTheyLook) {
  show(phoneWith({{"F/a1.txt", 0},
                  {"F/a2.txt", 0},
                  {"F/a3.txt", 0},
                  {"F/a4.txt", 0},
                  {"F/a5.txt", 0},
                  {"F/a6.txt", 0},
                  {"F/a7.txt", 0}}),
       "/F");
  view->setLayoutDirection(Qt::RightToLeft);
  QApplication::processEvents();
  // Mirrored from the left-to-right places (16 + k * 162 across 800).
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(view->visualRect(view->rows()->index(k)),
              QRect(800 - 16 - 120 - (k % 5) * 162, 8 + (k / 5) * 172, 120, 156))
        << k;
  EXPECT_EQ(view->indexAt(QPoint(800 - 16 - 162 - 5, 8 + 172 + 5)).row(), 6);

  view->setFocus(Qt::OtherFocusReason);
  view->selectionModel()->setCurrentIndex(view->rows()->index(0), QItemSelectionModel::ClearAndSelect);
  const int first = view->currentIndex().row();
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(view->currentIndex().row(), first + 1);
  EXPECT_LT(view->visualRect(view->currentIndex()).center().x(),
            view->visualRect(view->rows()->index(first)).center().x());
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(view->currentIndex().row(), first + 2);
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(view->currentIndex().row(), first + 1);
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->currentIndex().row(), first + 6);
}

TEST_F(TileGridViewTest, RightToLeftAMonthsHeaderHidesItTowardTheReadingsStart) {
  show(photosOverTwoMonths(), "photos");
  view->setLayoutDirection(Qt::RightToLeft);
  QApplication::processEvents();
  ASSERT_EQ(view->sectionCount(), 2);
  EXPECT_GT(view->visualRect(view->tileIndex(0, 0)).left(), view->visualRect(view->tileIndex(0, 1)).right());
  view->setFocus(Qt::OtherFocusReason);
  view->selectionModel()->setCurrentIndex(view->tileIndex(0, 0), QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(view.get(), Qt::Key_Up);
  ASSERT_EQ(view->focusedHeader(), 0);
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_FALSE(view->header(0).collapsed());
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_TRUE(view->header(0).collapsed());
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_FALSE(view->header(0).collapsed());
}

TEST_F(TileGridViewTest, NewShowsOnlyInThePhotosShortcut) {
  show(photosOverTwoMonths(), "photos");
  vantorell::testing::BrowserModelAccess::setNewKeys(*model, {NewPhotoMarks::newKey(entryOf("nov1.jpg"))});
  EXPECT_TRUE(view->look(indexOf("nov1.jpg")).isNew);
  EXPECT_FALSE(view->look(indexOf("nov2.jpg")).isNew);
}

// A second rename (or a new folder) while a name field is open: the first
// field commits what was typed, and the second opens and works.
TEST_F(TileGridViewTest, ASecondRenameCommitsTheFirstAndOpensItsOwnField) {
  show(phoneWith({{"F/a.jpg", 0}, {"F/b.jpg", 0}}), "/F");
  view->setFocus();
  model->edits().startRename(entryOf("a.jpg"));
  spin();
  ASSERT_TRUE(view->renameField());
  view->renameField()->setFocus();
  view->renameField()->selectAll();
  QTest::keyClicks(view->renameField(), "a2.jpg");
  model->edits().startRename(entryOf("b.jpg"));
  spin();
  ASSERT_TRUE(view->renameField());
  EXPECT_EQ(view->renameField()->entry().name, "b.jpg");
  EXPECT_TRUE(view->renameField()->isVisible());
  EXPECT_EQ(model->edits().renaming(), entryOf("b.jpg").id());
  view->renameField()->setFocus();
  view->renameField()->selectAll();
  QTest::keyClicks(view->renameField(), "x.jpg");
  QTest::keyClick(view->renameField(), Qt::Key_Return);
  const auto names = [&] {
    QStringList listed;
    for (int row = 0; row < view->rows()->rowCount(); ++row)
      listed << view->rows()->entry(row).name;
    listed.sort();
    return listed;
  };
  EXPECT_TRUE(vantorell::testing::waitUntil([&] {
    settle();
    return names() == QStringList{"a2.jpg", "x.jpg"};
  })) << names().join(", ").toStdString();
  EXPECT_FALSE(model->edits().renaming());

  // A new folder while a field is open gets its own field.
  model->edits().startRename(entryOf("x.jpg"));
  spin();
  ASSERT_TRUE(view->renameField());
  model->edits().newFolder();
  EXPECT_TRUE(vantorell::testing::waitUntil([&] {
    settle();
    return view->renameField() && view->renameField()->entry().name == "untitled folder";
  }));
  EXPECT_TRUE(view->renameField() && view->renameField()->isVisible());
}

TEST_F(TileGridViewTest, ARenameThroughTheViewReachesTheTile) {
  show(phoneWith({{"F/a.jpg", 0}}), "/F");
  const std::uint64_t id = entryOf("a.jpg").id();
  const int relayouts = view->relayoutCount();
  const QImage before = view->viewport()->grab().toImage();
  model->edits().startRename(entryOf("a.jpg"));
  spin();
  ASSERT_TRUE(view->renameField());
  EXPECT_TRUE(view->look(indexOf("a.jpg")).editing);
  view->renameField()->selectAll();
  QTest::keyClicks(view->renameField(), "b.jpg");
  QTest::keyClick(view->renameField(), Qt::Key_Return);
  settle();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] {
    settle();
    return view->rows()->rowCount() == 1 && view->rows()->entry(0).name == "b.jpg";
  }));
  // The same object under its new name: the tile reads "b.jpg".
  EXPECT_EQ(view->rows()->entry(0).id(), id);
  EXPECT_EQ(view->look(view->rows()->index(0)).entry->name, "b.jpg");
  EXPECT_FALSE(view->renameField());
  EXPECT_EQ(view->relayoutCount(), relayouts); // repainted, not laid out
  const QImage after = view->viewport()->grab().toImage();
  const QRect label = view->labelRect(view->rows()->index(0));
  EXPECT_NE(before.copy(label), after.copy(label));
}

TEST_F(TileGridViewTest, DropsTargetFoldersTheFolderOrRefuseInAShortcut) {
  show(phoneWith({{"F/Sub/inner.txt", 0}, {"F/a.txt", 0}, {"G/moved.txt", 0}}), "/F");
  Entry moved;
  moved.storageId = firstStorage();
  moved.path = "/G/moved.txt";
  moved.name = "moved.txt";
  moved.handle = 9999;
  PhonePromiseProvider data(QList<Entry>{moved});

  drag(data, pictureOf("a.txt"));
  EXPECT_FALSE(view->dropTarget());
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_TRUE(model->sheets().dropHint()->framesFiles);
  EXPECT_TRUE(model->sheets().dropHint()->label.endsWith(" to F")) << model->sheets().dropHint()->label.toStdString();

  drag(data, pictureOf("Sub"));
  EXPECT_EQ(view->dropTarget(), entryOf("Sub").id());
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_FALSE(model->sheets().dropHint()->framesFiles);
  EXPECT_TRUE(model->sheets().dropHint()->label.endsWith(" to Sub"));
  EXPECT_TRUE(view->look(indexOf("Sub")).dropTarget);
  // The drop-target look: a brass border.
  const QImage shot = view->viewport()->grab().toImage();
  const QColor brass = TileDelegate::brass(view.get());
  const QRect box = view->boxRect(indexOf("Sub"));
  const QColor edge = shot.pixelColor(box.left() + 1, box.center().y());
  EXPECT_LT(std::abs(edge.red() - brass.red()) + std::abs(edge.green() - brass.green()), 90);
  // It opens after 0.8 s.
  clock.advance(SpringLoader::kDelay);
  settle();
  EXPECT_EQ(model->location(), folder("/F/Sub"));

  QDragLeaveEvent leave;
  QApplication::sendEvent(port(), &leave);
  EXPECT_FALSE(model->sheets().dropHint());
  EXPECT_FALSE(view->dropTarget());

  model->go(photos(), true);
  settle();
  drag(data, QPoint(790, 590));
  ASSERT_TRUE(model->sheets().dropHint());
  EXPECT_TRUE(model->sheets().dropHint()->forbidden);
}

// A target that asked for the files while the drag passed over it made a
// copy; a drag that then ends without a drop removes it.
TEST_F(TileGridViewTest, ADragOutEndedWithoutADropLeavesNoCopy) {
  vantorell::testing::FakeTransferCenter transfers;
  transfers.fulfilAnswer = [](const Entry &, const QUrl &destination) -> std::exception_ptr {
    QFile copy(destination.toLocalFile());
    copy.open(QIODevice::WriteOnly);
    return nullptr;
  };
  show(phoneWith({{"F/a.txt", 0}}), "/F");
  QString copy;
  EntryDragSource::setRunner([&](QDrag &drag) {
    const QList<QUrl> urls = drag.mimeData()->urls();
    if (urls.size() == 1)
      copy = urls[0].toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(copy));
    return Qt::IgnoreAction;
  });
  model->selection().setIds(idsOf({"a.txt"}));
  const QPoint from = pictureOf("a.txt");
  QTest::mousePress(port(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 30), port()->mapToGlobal(from + QPoint(30, 30)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port(), &move);
  QTest::mouseRelease(port(), Qt::LeftButton, {}, from + QPoint(30, 30));
  settle();
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(copy));
}

// On X11 the platform deletes a cancelled drag (and its promise with it) at
// once, even from inside the wait of a file manager that asked for the
// files while the drag rested over it; a dropped drag only when the target
// is done. Escape then ends the drag cleanly whatever state its copy is in,
// and no copy stays behind.
TEST_F(TileGridViewTest, ADragThePlatformDeletesEndsCleanlyWhateverItsCopyIsDoing) {
  QTemporaryDir temporary;
  vantorell::testing::ScopedEnv tmp{"TMPDIR", temporary.path().toUtf8()};
  const auto leftovers = [] {
    return QDir(AppPaths::temporary())
        .entryList({"drag-*", "promise-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  vantorell::testing::FakeTransferCenter transfers;
  show(phoneWith({{"F/a.txt", 0}}), "/F");
  enum class Copy { notStarted, running, done };
  for (const Copy state : {Copy::notStarted, Copy::running, Copy::done}) {
    // The copy writes half its file, then waits for its stop (a slow phone)
    // or ends at once.
    transfers.fulfilAnswer = [&transfers, state](const Entry &, const QUrl &destination) -> std::exception_ptr {
      QFile copy(destination.toLocalFile());
      copy.open(QIODevice::WriteOnly);
      copy.write("half");
      copy.close();
      if (state != Copy::running)
        return nullptr;
      const FulfilStop stop = transfers.stops.back(); // the fake holds its lock for us
      for (int wait = 0; wait < 300 && !stop.stopped(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return stop.stopped() ? std::make_exception_ptr(PhoneError(14, "invalid_argument", "Stopped")) : nullptr;
    };
    QByteArray answered = "never asked";
    EntryDragSource::setRunner([&](QDrag &drag) {
      QMimeData *promise = drag.mimeData();
      if (state == Copy::running) {
        // Escape while the file manager waits: the platform cancels the
        // drag and deletes it from inside the wait.
        QTimer::singleShot(50, &drag, [&drag] { drag.deleteLater(); });
        answered = promise->data("text/uri-list");
      } else {
        if (state == Copy::done)
          answered = promise->data("text/uri-list");
        delete &drag;
      }
      return Qt::IgnoreAction;
    });
    model->selection().setIds(idsOf({"a.txt"}));
    const QPoint from = pictureOf("a.txt");
    QTest::mousePress(port(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 30), port()->mapToGlobal(from + QPoint(30, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &move);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, from + QPoint(30, 30));
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return leftovers().isEmpty(); }))
        << int(state) << ": " << leftovers().join(", ").toStdString();
    EXPECT_FALSE(model->sheets().dropHint()) << int(state);
    if (state == Copy::running) {
      EXPECT_TRUE(answered.isEmpty()) << "a cancelled drag names no file";
      std::lock_guard lock(transfers.mutex);
      EXPECT_TRUE(transfers.stops.back().stopped()) << "the running copy was told to stop";
    }
    if (state == Copy::notStarted) {
      std::lock_guard lock(transfers.mutex);
      EXPECT_TRUE(transfers.fulfilled.empty());
    }
  }
}

TEST_F(TileGridViewTest, HeaderClicksToggleAMonthAndCtrlClickEveryMonth) {
  show(photosOverTwoMonths(), "photos");
  EXPECT_EQ(view->header(0).symbol(), "chevron.down");
  EXPECT_EQ(
      view->header(0).toolTip(),
      QString::fromUtf8("Click to hide this month; Ctrl-click (or View \u203a Collapse All Months) for every month"));
  // Anywhere on the strip but the 16-point margins.
  click(QPoint(790, 22));
  EXPECT_FALSE(view->header(0).collapsed());
  click(QPoint(700, 22));
  ASSERT_TRUE(view->header(0).collapsed());
  EXPECT_EQ(view->header(0).symbol(), "chevron.right");
  EXPECT_EQ(
      view->header(0).toolTip(),
      QString::fromUtf8("Click to show this month; Ctrl-click (or View \u203a Expand All Months) for every month"));
  click(QPoint(100, 22));
  EXPECT_FALSE(view->header(0).collapsed());

  // Ctrl-click on an expanded month collapses all; on a collapsed one
  // expands all.
  click(QPoint(100, 22), Qt::ControlModifier);
  EXPECT_TRUE(view->header(0).collapsed());
  EXPECT_TRUE(view->header(1).collapsed());
  // Collapsed months lie one under the other, headers alone: the second
  // heading is under the click's point one header further down.
  EXPECT_EQ(view->headerRect(1), QRect(0, 44, 800, 44));
  click(QPoint(100, 44 + 22));
  EXPECT_FALSE(view->header(1).collapsed());
  click(QPoint(100, 44 + 22));
  click(QPoint(100, 22), Qt::ControlModifier);
  EXPECT_FALSE(view->header(0).collapsed());
  EXPECT_FALSE(view->header(1).collapsed());
}

} // namespace

namespace {

TEST_F(TileGridViewTest, NewDatesMoveATileToItsMonthWhateverElseStays) {
  show(photosOverTwoMonths(), "photos");
  model->arrangement().setSortKey(SortKey::name);
  model->arrangement().setAscending(true);
  // The same object dated a month later, its size unchanged: it moves to
  // the other month's section.
  std::vector<Entry> entries = (*model->rows().items());
  const auto moved = std::find_if(entries.begin(), entries.end(), [](const Entry &e) { return e.name == "nov2.jpg"; });
  ASSERT_NE(moved, entries.end());
  const int before = view->sectionOf(indexOf("nov2.jpg").row());
  const int december = view->sectionOf(indexOf("dec1.jpg").row());
  ASSERT_NE(before, december);
  moved->modified = kTileGridDec + 120;
  vantorell::testing::BrowserModelAccess::setEntries(*model, entries);
  EXPECT_EQ(view->sectionOf(indexOf("nov2.jpg").row()), view->sectionOf(indexOf("dec1.jpg").row()));
  EXPECT_EQ(view->flow().count(view->sectionOf(indexOf("dec1.jpg").row())), 3);
}

TEST_F(TileGridViewTest, ManyChangedEntriesReadTheMonthsOnce) {
  // A reload that brings new sizes and dates for many photos in the same
  // order: the months are read once for the new list, not once per changed
  // tile (with 50,000 photos each reading costs a frame).
  show(photosOverTwoMonths(), "photos");
  model->arrangement().setSortKey(SortKey::name);
  model->arrangement().setAscending(true);
  std::vector<Entry> entries = (*model->rows().items());
  for (Entry &entry : entries) {
    entry.size += 100;
    if (entry.name == "nov2.jpg" || entry.name == "nov1.jpg")
      entry.modified = kTileGridDec + 120;
  }
  const int reads = view->sectionReadCount();
  vantorell::testing::BrowserModelAccess::setEntries(*model, entries);
  EXPECT_EQ(view->sectionReadCount(), reads + 1);
  // What shows follows the new list: every photo now in December.
  ASSERT_EQ(view->sectionCount(), 1);
  EXPECT_EQ(view->flow().count(0), 4);
  EXPECT_EQ(view->rows()->entry(indexOf("nov1.jpg").row()).size, 101);
}

// A name too long for its tile's two lines shows whole in the tile's
// tooltip; one that fits has none.
TEST_F(TileGridViewTest, ACutNameShowsWholeInTheTooltip) {
  const QString longName = QStringLiteral("A holiday by the sea with everyone who came along that summer.txt");
  show(phoneWith({{"F/" + longName, 0}, {"F/a.txt", 0}}), "/F");
  EXPECT_TRUE(view->tileToolTip(indexOf(longName)).contains(longName));
  EXPECT_EQ(view->tileToolTip(indexOf("a.txt")), "");
  EXPECT_FALSE(TileDelegate::labelCut(QStringLiteral("two words.txt"), false, TileDelegate::labelFont(), 400));
  EXPECT_TRUE(TileDelegate::labelCut(longName, false, TileDelegate::labelFont(), 60));
}

} // namespace

namespace {

// A video tile reads its length as it shows it: the phone's, else the one
// read from the file.
TEST(TileDelegateWords, AVideoReadsItsLength) {
  Entry video;
  video.name = QStringLiteral("VID_1.mp4");
  video.kind = QStringLiteral("video");
  video.size = 1000;
  EXPECT_TRUE(TileDelegate::accessibleValue(video, false, 83'000).contains(QStringLiteral(", 1:23")))
      << TileDelegate::accessibleValue(video, false, 83'000).toStdString();
  EXPECT_FALSE(TileDelegate::accessibleValue(video, false).contains(QStringLiteral(":")));
  video.durationMs = 5'000;
  EXPECT_TRUE(TileDelegate::accessibleValue(video, false, 83'000).contains(QStringLiteral(", 0:05")))
      << TileDelegate::accessibleValue(video, false, 83'000).toStdString();
}

} // namespace
