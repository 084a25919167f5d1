// The rows of the file views follow the window's visible entries: single rows
// change on a rename, rows move on a new order, and only another set of
// entries resets the rows.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"

#include "views/files/EntryListModel.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

using namespace vantorell;

namespace {

Entry listEntry(std::uint32_t handle, const QString &name, std::int64_t size = 1) {
  Entry entry;
  entry.handle = handle;
  entry.storageId = 1;
  entry.name = name;
  entry.path = QStringLiteral("/") + name;
  entry.size = size;
  entry.kind = QStringLiteral("image");
  return entry;
}

class EntryListModelTest : public vantorell::testing::BrowserModelTest {
protected:
  void SetUp() override {
    model = std::make_unique<BrowserModel>(*center);
    setEntries({listEntry(1, "a.jpg"), listEntry(2, "b.jpg"), listEntry(3, "c.jpg")});
    rows = std::make_unique<EntryListModel>(*model);
  }
  void setEntries(const std::vector<Entry> &entries) {
    vantorell::testing::BrowserModelAccess::setEntries(*model, entries);
  }
  QStringList names() const {
    // The window's rows are arranged (and their change told) on the next
    // turn of the event loop.
    model->rows().arrangeNow();
    QStringList shown;
    for (int row = 0; row < rows->rowCount(); ++row)
      shown << rows->data(rows->index(row)).toString();
    return shown;
  }

  std::unique_ptr<EntryListModel> rows;
};

TEST_F(EntryListModelTest, RowsAreTheVisibleEntriesWithAnIdMap) {
  EXPECT_EQ(names(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(rows->row(listEntry(2, "b.jpg").id()), 1);
  EXPECT_EQ(rows->row(99), -1);
  const QModelIndex b = rows->indexOf(listEntry(2, "b.jpg").id());
  EXPECT_EQ(rows->data(b, EntryListModel::SymbolRole).toString(), "photo");
  EXPECT_EQ(rows->data(b, EntryListModel::IdRole).toULongLong(), listEntry(2, "b.jpg").id());

  // The query filters, the sort orders.
  model->arrangement().setQuery("c");
  EXPECT_EQ(names(), QStringList{"c.jpg"});
  model->arrangement().setQuery("");
  model->arrangement().setAscending(false);
  EXPECT_EQ(names(), (QStringList{"c.jpg", "b.jpg", "a.jpg"}));
  EXPECT_EQ(rows->row(listEntry(3, "c.jpg").id()), 0);
}

TEST_F(EntryListModelTest, ARenameChangesOneRowAndANewSetResets) {
  QSignalSpy resets(rows.get(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(rows.get(), &QAbstractItemModel::dataChanged);
  QSignalSpy layouts(rows.get(), &QAbstractItemModel::layoutChanged);

  // The same entries again: nothing.
  setEntries({listEntry(1, "a.jpg"), listEntry(2, "b.jpg"), listEntry(3, "c.jpg")});
  model->rows().snapshot();
  EXPECT_EQ(resets.count() + changes.count() + layouts.count(), 0);

  // A new size in place: that row alone.
  setEntries({listEntry(1, "a.jpg"), listEntry(2, "b.jpg", 500), listEntry(3, "c.jpg")});
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);

  // A rename that moves the row: the row moves, the persistent index follows.
  const QPersistentModelIndex held(rows->index(0));
  setEntries({listEntry(1, "d.jpg"), listEntry(2, "b.jpg", 500), listEntry(3, "c.jpg")});
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(layouts.count(), 1);
  EXPECT_EQ(names(), (QStringList{"b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(held.row(), 2);
  EXPECT_EQ(held.data().toString(), "d.jpg");
  EXPECT_EQ(rows->row(listEntry(1, "d.jpg").id()), 2);

  // Entries gone and another added at once: their rows are removed and
  // inserted, and the entry that stays keeps its persistent index.
  QSignalSpy removals(rows.get(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserts(rows.get(), &QAbstractItemModel::rowsInserted);
  setEntries({listEntry(1, "d.jpg"), listEntry(4, "e.jpg")});
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removals.count(), 1);
  EXPECT_EQ(inserts.count(), 1);
  EXPECT_EQ(names(), (QStringList{"d.jpg", "e.jpg"}));
  EXPECT_EQ(held.row(), 0);
  EXPECT_EQ(rows->row(listEntry(2, "b.jpg").id()), -1);
  EXPECT_EQ(rows->row(listEntry(4, "e.jpg").id()), 1);

  // Nothing in common (another folder): reset.
  setEntries({listEntry(5, "f.jpg")});
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(names(), (QStringList{"f.jpg"}));
  EXPECT_FALSE(held.isValid());
}

TEST_F(EntryListModelTest, SelectionChangesTouchOnlyTheirRows) {
  QSignalSpy changes(rows.get(), &QAbstractItemModel::dataChanged);
  model->selection().setIds({listEntry(1, "a.jpg").id(), listEntry(2, "b.jpg").id()});
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
  EXPECT_TRUE(rows->data(rows->index(0), EntryListModel::SelectedRole).toBool());

  changes.clear();
  model->selection().setIds({listEntry(3, "c.jpg").id(), listEntry(2, "b.jpg").id()});
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changes[1][0].value<QModelIndex>().row(), 2);
  EXPECT_FALSE(rows->data(rows->index(0), EntryListModel::SelectedRole).toBool());
}

// Selecting or clearing most of a long listing is one signal over every
// row, each row then reading its own state.
TEST_F(EntryListModelTest, SelectingMostRowsIsOneChangeOfAll) {
  std::vector<Entry> many;
  QSet<std::uint64_t> all;
  for (int i = 0; i < 1000; ++i) {
    many.push_back(
        listEntry(static_cast<std::uint32_t>(i + 1), QStringLiteral("f%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
    all.insert(many.back().id());
  }
  setEntries(many);
  QSignalSpy changes(rows.get(), &QAbstractItemModel::dataChanged);
  for (const bool selected : {true, false}) {
    changes.clear();
    model->selection().setIds(selected ? all : QSet<std::uint64_t>{});
    ASSERT_EQ(changes.count(), 1) << selected;
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 999);
    for (const int row : {0, 500, 999})
      EXPECT_EQ(rows->data(rows->index(row), EntryListModel::SelectedRole).toBool(), selected) << row;
  }
}

} // namespace

TEST_F(EntryListModelTest, TheRowsShareTheModelsSortedListWhichNeverChangesUnderThem) {
  // The rows are the window model's own list, not a copy of 50,000 entries
  // per view and per change.
  const std::shared_ptr<const std::vector<Entry>> before = model->rows().snapshot();
  EXPECT_EQ(&rows->entries(), before.get());
  EXPECT_EQ(model->rows().snapshot(), before) << "asked again without a change: the same list";

  // A new order is a new list; the one held before keeps its order.
  model->arrangement().setAscending(false);
  EXPECT_EQ(names(), (QStringList{"c.jpg", "b.jpg", "a.jpg"}));
  EXPECT_EQ(&rows->entries(), model->rows().snapshot().get());
  ASSERT_EQ(before->size(), 3u);
  EXPECT_EQ(before->front().name, "a.jpg");
  EXPECT_EQ(before->back().name, "c.jpg");
}
