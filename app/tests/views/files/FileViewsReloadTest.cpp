// The icon and list views over a big folder while the folder changes: a
// rename, a delete, a copy into it, a file the phone adds and a refresh each
// read the folder again, and the rows never shrink to its first page; the
// current row, the selection and the scroll position stay on their entries.
// And a file removed under the current row leaves the current row on its
// neighbour.

#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "views/files/ListBrowserSupport.h"

#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserModel.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>

using namespace vantorell;

namespace {

enum class ReloadViewKind { icons, list };

std::string reloadViewName(ReloadViewKind kind) { return kind == ReloadViewKind::icons ? "Icons" : "List"; }

class FileViewsReloadTest : public vantorell::testing::FileViewTest,
                            public ::testing::WithParamInterface<ReloadViewKind> {
protected:
  void dropViews() override {
    icons.reset();
    list.reset();
  }

  // Opens the window at `path` of `fixture` with the view of this test's
  // kind, and counts what its rows are told.
  void show(const QByteArray &fixture, const QString &path) {
    openAt(fixture, path);
    if (GetParam() == ReloadViewKind::icons) {
      icons = std::make_unique<IconBrowser>(model.get());
      icons->setCaches(*thumbnails, *facts);
      icons->resize(800, 600);
      icons->show();
    } else {
      list = std::make_unique<ListBrowser>(model.get(), *thumbnails, *facts);
      list->resize(900, 400);
      list->show();
    }
    settleRows();
    EntryListModel &shown = rows();
    QObject::connect(&shown, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
      removed += last - first + 1;
      fewest = std::min(fewest, rows().rowCount());
    });
    QObject::connect(&shown, &QAbstractItemModel::modelReset, [this] {
      ++resets;
      fewest = std::min(fewest, rows().rowCount());
    });
  }

  // Lets the load end and the rows follow it: a big listing is arranged on
  // a worker, and the rows follow when it lands.
  void settleRows() {
    settle();
    EXPECT_TRUE(vantorell::testing::waitUntil([&] {
      return !model->listing().loading() && model->rows().current() &&
             &rows().entries() == model->rows().snapshot().get();
    }));
    QCoreApplication::processEvents();
  }

  QAbstractItemView &view() const {
    return GetParam() == ReloadViewKind::icons ? static_cast<QAbstractItemView &>(*icons) : *list;
  }
  EntryListModel &rows() const { return GetParam() == ReloadViewKind::icons ? *icons->rows() : list->table().rows(); }
  QModelIndex indexOf(int row) const {
    return GetParam() == ReloadViewKind::icons ? icons->rows()->index(row) : list->table().index(row, 0);
  }
  // The entry of the view's current row, or none.
  std::optional<Entry> current() const {
    const QModelIndex at = view().currentIndex();
    if (!at.isValid())
      return std::nullopt;
    return rows().entry(at.row());
  }
  // The ids of the rows the view shows selected.
  QSet<std::uint64_t> viewSelection() const {
    QSet<std::uint64_t> ids;
    for (const QModelIndex &index : view().selectionModel()->selectedIndexes())
      ids.insert(rows().entry(index.row()).id());
    return ids;
  }
  // Whether the row of `id` shows in the viewport.
  bool inSight(std::uint64_t id) const {
    const int row = rows().row(id);
    return row >= 0 && view().visualRect(indexOf(row)).intersects(view().viewport()->rect());
  }

  // A folder Big of `files` files, and one more file elsewhere.
  static QByteArray bigFolder(int files) {
    QStringList paths;
    for (int k = 0; k < files; ++k)
      paths << QStringLiteral("Big/IMG_%1.txt").arg(k, 4, 10, QLatin1Char('0'));
    paths << QStringLiteral("Other/copied.txt");
    return fixtureWith(paths);
  }

  std::unique_ptr<IconBrowser> icons;
  std::unique_ptr<ListBrowser> list;
  int removed = 0;
  int resets = 0;
  int fewest = INT_MAX;
};

// Scrolled to row 4,000 of 5,000 with two rows selected, every change of the
// folder is read as it happens to the rows: no row goes but the one deleted,
// none is reset, and the view keeps its current row, its selection and its
// place.
TEST_P(FileViewsReloadTest, EditsOfABigFolderLeaveTheViewWhereItWas) {
  constexpr int kFiles = 5000;
  show(bigFolder(kFiles), QStringLiteral("/Big"));
  ASSERT_EQ(rows().rowCount(), kFiles);
  ASSERT_EQ((*model->rows().items()).size(), size_t(kFiles));

  const Entry kept = rows().entry(4000);
  const Entry alsoKept = rows().entry(4001);
  view().setCurrentIndex(indexOf(4000));
  model->selection().setIds({kept.id(), alsoKept.id()});
  view().scrollTo(indexOf(4000), QAbstractItemView::PositionAtCenter);
  settle();
  ASSERT_EQ(current()->id(), kept.id());
  ASSERT_TRUE(inSight(kept.id()));
  const int scrolled = view().verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  const QSet<std::uint64_t> both{kept.id(), alsoKept.id()};
  const struct {
    const char *what;
    std::function<void()> edit;
    int rowsAfter;
    int removedAfter;
    QSet<std::uint64_t> selected;
  } edits[] = {
      {"a delete", [&] { model->edits().delete_({listed(QStringLiteral("IMG_0020.txt"))}); }, kFiles - 1, 1, both},
      {"a copy into the folder",
       [&] {
         const Entry copied = center->phone()->device->stat(firstStorage(), QStringLiteral("/Other/copied.txt"));
         model->edits().move({copied}, firstStorage(), QStringLiteral("/Big"), true);
       },
       kFiles, 1, both},
      {"a file the phone adds",
       [&] {
         mock(R"({"cmd":"add_file","path":"Big/IMG_0030a.txt","size":10})");
         ASSERT_TRUE(
             vantorell::testing::waitUntil([&] { return (*model->rows().items()).size() == size_t(kFiles + 1); }));
       },
       kFiles + 1, 1, both},
      {"a refresh", [&] { model->listing().reload(); }, kFiles + 1, 1, both},
      // The renamed entry is selected alone, in its place.
      {"a rename of the current entry",
       [&] { model->edits().rename(kept, QStringLiteral("IMG_4000a.txt")); },
       kFiles + 1,
       1,
       {kept.id()}},
  };
  for (const auto &e : edits) {
    const int rowsBefore = rows().rowCount();
    fewest = INT_MAX;
    e.edit();
    settleRows();
    EXPECT_EQ(rows().rowCount(), e.rowsAfter) << e.what;
    EXPECT_EQ(removed, e.removedAfter) << e.what;
    EXPECT_GE(fewest, std::min(rowsBefore, e.rowsAfter)) << e.what << ": the rows shrank on the way";
    EXPECT_EQ(resets, 0) << e.what;
    ASSERT_TRUE(current()) << e.what;
    EXPECT_EQ(current()->id(), kept.id()) << e.what;
    EXPECT_EQ(model->selection().ids(), e.selected) << e.what;
    EXPECT_EQ(viewSelection(), e.selected) << e.what;
    EXPECT_TRUE(inSight(kept.id())) << e.what;
    EXPECT_LE(std::abs(view().verticalScrollBar()->value() - scrolled), 200) << e.what;
  }
  EXPECT_EQ(current()->name, QStringLiteral("IMG_4000a.txt")) << "the renamed entry changed in place";
}

// The current row's file removed from the phone: the current row moves to
// its neighbour, the row before it (or after it, for the first row).
TEST_P(FileViewsReloadTest, AFileRemovedUnderTheCurrentRowLeavesItOnItsNeighbour) {
  show(fixtureWith({"F/a.txt", "F/b.txt", "F/c.txt", "F/d.txt", "F/e.txt"}), QStringLiteral("/F"));
  const Entry c = listed(QStringLiteral("c.txt"));
  view().setCurrentIndex(indexOf(rows().row(c.id())));
  settleRows();
  ASSERT_EQ(current()->name, QStringLiteral("c.txt"));

  mock(R"({"cmd":"remove_file","path":"F/c.txt"})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return (*model->rows().items()).size() == 4; }));
  settleRows();
  ASSERT_EQ(rows().rowCount(), 4);
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->name, QStringLiteral("b.txt"));
  EXPECT_EQ(resets, 0);

  // The first row's file: the row after it is the neighbour.
  view().setCurrentIndex(indexOf(rows().row(listed(QStringLiteral("a.txt")).id())));
  model->edits().delete_({listed(QStringLiteral("a.txt"))});
  settleRows();
  ASSERT_EQ(rows().rowCount(), 3);
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->name, QStringLiteral("b.txt"));
  EXPECT_EQ(resets, 0);
}

INSTANTIATE_TEST_SUITE_P(EachView, FileViewsReloadTest, ::testing::Values(ReloadViewKind::icons, ReloadViewKind::list),
                         [](const ::testing::TestParamInfo<ReloadViewKind> &info) {
                           return reloadViewName(info.param);
                         });

} // namespace
