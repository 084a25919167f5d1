// A listing that grows by a page or loses a file inserts or removes rows in
// the shared rows and in the views over them, or, in many runs, changes their
// layout once: no reset, so the views keep their selection, current row and
// scroll position.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"

#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>

using namespace vantorell;

namespace {

// Number n becomes handle n + 1 and a name padded to four digits, so 7 is handle 8 and f0007.txt.
// The padding makes name order equal number order up to 9999, which is why the tests can write
// expected rows as rising numbers. Building the same number again, even with another size, gives
// an entry with the same id, so the rows treat it as the same entry.
Entry pagedEntry(int number, std::int64_t size = 1) {
  Entry entry;
  entry.handle = static_cast<std::uint32_t>(number + 1);
  entry.storageId = 1;
  entry.name = QStringLiteral("f%1.txt").arg(number, 4, 10, QLatin1Char('0'));
  entry.path = QStringLiteral("/") + entry.name;
  entry.size = size;
  entry.kind = QStringLiteral("document");
  return entry;
}

std::vector<Entry> pagedEntries(const std::vector<int> &numbers) {
  std::vector<Entry> entries;
  for (int number : numbers)
    entries.push_back(pagedEntry(number));
  return entries;
}

// Names keep the order of the numbers given, so an expected list has to be written in row order.
QStringList pagedNames(const std::vector<int> &numbers) {
  QStringList names;
  for (int number : numbers)
    names << pagedEntry(number).name;
  return names;
}

class EntryListModelRowsTest : public vantorell::testing::BrowserModelTest {
protected:
  void SetUp() override { model = std::make_unique<BrowserModel>(*center); }
  // The view was built over the model and both caches, so it goes first, then the caches, and only
  // then the base class's teardown runs. Tests that made no view pass through here with empty
  // pointers, where a reset does nothing.
  void TearDown() override {
    view.reset();
    thumbnails.reset();
    facts.reset();
    BrowserModelTest::TearDown();
  }
  // Reads through index() and data() of column 0, as a view would, rather than through the entries
  // behind the rows.
  static QStringList shownNames(const QAbstractItemModel &rows) {
    QStringList names;
    for (int row = 0; row < rows.rowCount(); ++row)
      names << rows.index(row, 0).data().toString();
    return names;
  }

  std::unique_ptr<Thumbnails> thumbnails;
  std::unique_ptr<MediaFacts> facts;
  std::unique_ptr<QAbstractItemView> view;
};

// What the rows tell for a listing before and after (by name order): the
// runs inserted or removed, one layout change, or a reset. At every step in
// between the rows read as a list in order, each row's id finds that row,
// and the rows told of are the entries added (or still the ones going).
TEST_F(EntryListModelRowsTest, ALongerOrShorterListingInsertsOrRemovesRuns) {
  struct Case {
    const char *what;
    std::vector<int> before;
    std::vector<int> after;
    bool page; // the listing grows as a load's next page does
    // First and last row of each run, both included, in the order told. Each pair counts rows as
    // they stand at that step: merging 1, 3, 5, 7 into 2, 4, 6 gives 0, 2, 4, 6, because every
    // earlier insertion has already pushed the later rows down.
    std::vector<std::pair<int, int>> inserted;
    std::vector<std::pair<int, int>> removed;
    bool reset;
    bool relaid = false; // one layout change
  };
  // Every other entry of 0...2n, and all of them.
  const auto everyOther = [](int n, int from) {
    // Gives n numbers: n = 3 yields 0, 2, 4 from 0 and 1, 3, 5 from 1.
    std::vector<int> numbers;
    for (int k = from; k < 2 * n; k += 2)
      numbers.push_back(k);
    return numbers;
  };
  // One run over the limit. No two of the odd numbers are neighbours among all the numbers, nor
  // are two of the even ones, so adding or removing either half makes exactly this many runs of
  // one row.
  const int many = static_cast<int>(EntryListModel::kMostRuns) + 1;
  std::vector<int> all = everyOther(2 * many, 0);
  // Halving the even numbers leaves every number from 0 to 2 * many - 1; with many = 3, 0, 2 ...
  // 10 becomes 0, 1 ... 5.
  for (int &number : all)
    number /= 2;
  // In the case with both kinds of change, removals come first: 1, 2, 3, 5 loses row 3 and then
  // row 1, leaving 1, 3; then 0 goes in at row 0 and 4 at row 3. Inserting first would have put 4
  // at row 4, ahead of the 5 still there.
  const std::vector<Case> cases = {
      {"a page after the rows", {1, 2, 3}, {1, 2, 3, 4, 5}, true, {{3, 4}}, {}, false},
      {"a page merged among the rows",
       {2, 4, 6},
       {1, 2, 3, 4, 5, 6, 7},
       true,
       {{0, 0}, {2, 2}, {4, 4}, {6, 6}},
       {},
       false},
      {"one file added", {1, 3}, {1, 2, 3}, false, {{1, 1}}, {}, false},
      {"one file removed", {1, 2, 3}, {1, 3}, false, {}, {{1, 1}}, false},
      {"files removed in runs, the last run first", {1, 2, 3, 4, 5, 6}, {1, 4}, false, {}, {{4, 5}, {1, 2}}, false},
      {"the first page of a folder", {}, {1, 2}, true, {}, {}, true},
      {"the last file removed", {1}, {}, false, {}, {}, true},
      {"files added and others removed", {1, 2, 3, 5}, {0, 1, 3, 4}, false, {{0, 0}, {3, 3}}, {{3, 3}, {1, 1}}, false},
      {"a page merged among the rows in more runs than are told", everyOther(many, 0), all, true, {}, {}, false, true},
      {"more runs removed than are told", all, everyOther(many, 1), false, {}, {}, false, true},
      {"another folder", {1, 2, 3}, {4, 5}, false, {}, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The starting entries are set before the rows exist, so no signal about them reaches the
    // lists and spies below.
    vantorell::testing::BrowserModelAccess::setEntries(*model, pagedEntries(c.before));
    EntryListModel rows(*model);
    ASSERT_EQ(shownNames(rows), pagedNames(c.before));
    std::vector<std::pair<int, int>> inserted, removed;
    QStringList failures;
    // Runs inside the signal handlers, so it sees the rows between two runs of one change, not
    // just the end result. The strict comparison also catches an entry shown twice.
    const auto consistent = [&](const char *when) {
      for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.row(rows.entry(row).id()) != row)
          failures << QStringLiteral("%1: row %2 not found by its id").arg(QLatin1String(when)).arg(row);
        if (row > 0 && !(rows.entry(row - 1).name < rows.entry(row).name))
          failures << QStringLiteral("%1: rows out of order at %2").arg(QLatin1String(when)).arg(row);
      }
    };
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
      inserted.emplace_back(first, last);
      consistent("inserted");
      for (int row = first; row <= last; ++row)
        if (!pagedNames(c.after).contains(rows.entry(row).name) || pagedNames(c.before).contains(rows.entry(row).name))
          failures << QStringLiteral("row %1 told as inserted is not new").arg(row);
    });
    // Listens before the removal because the entries going can still be read at their rows here;
    // by rowsRemoved those rows hold others or none.
    QObject::connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, [&](const QModelIndex &, int first, int last) {
      removed.emplace_back(first, last);
      consistent("removing");
      for (int row = first; row <= last; ++row)
        if (pagedNames(c.after).contains(rows.entry(row).name))
          failures << QStringLiteral("row %1 told as removed stays").arg(row);
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&] { consistent("removed"); });
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
    if (c.page)
      vantorell::testing::BrowserModelAccess::extendEntries(*model, pagedEntries(c.after));
    else
      vantorell::testing::BrowserModelAccess::setEntries(*model, pagedEntries(c.after));
    EXPECT_EQ(shownNames(rows), pagedNames(c.after));
    EXPECT_EQ(inserted, c.inserted);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
    EXPECT_EQ(layouts.count(), c.relaid ? 1 : 0);
    EXPECT_FALSE(rows.changingRows());
    // Compares addresses, not contents: the rows must hold the model's own list, and an equal copy
    // would fail.
    EXPECT_EQ(&rows.entries(), model->rows().snapshot().get());
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(EntryListModelRowsTest, AnEntryChangedAlongWithAPageChangesItsRowAfterTheInsertion) {
  vantorell::testing::BrowserModelAccess::setEntries(*model, pagedEntries({1, 3}));
  EntryListModel rows(*model);
  // Both signals write to one list, since two separate spies would lose which came first.
  QStringList order;
  QObject::connect(&rows, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex &, int first, int) { order << QStringLiteral("inserted %1").arg(first); });
  QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &) {
    order << QStringLiteral("changed %1").arg(from.row());
  });
  // Entry 3 gets a new size while entry 2 arrives before it. It stood at row 1 and stands at row 2
  // once 2 is inserted, so the change has to name row 2; told ahead of the insertion, it would
  // have named row 1.
  vantorell::testing::BrowserModelAccess::extendEntries(*model, {pagedEntry(1), pagedEntry(2), pagedEntry(3, 900)});
  EXPECT_EQ(order, (QStringList{"inserted 1", "changed 2"}));
  EXPECT_EQ(rows.data(rows.index(2), EntryListModel::SizeRole).toLongLong(), 900);
}

// The icon and the list view over a listing of 300 entries, scrolled to the
// middle with one entry selected and current: a page of 300 more merged
// among them (300 runs: one layout change), then one file removed, leave the
// selection, the current entry and the scroll position as they were, and
// the views show every row.
TEST_F(EntryListModelRowsTest, APageOrARemovedFileKeepsTheViewsSelectionAndScrollPosition) {
  struct ViewCase {
    const char *name;
    // Hands over a new view, which the fixture's pointer then owns. It is called inside the loop,
    // once the caches and the first listing are in place.
    std::function<QAbstractItemView *()> make;
  };
  thumbnails = std::make_unique<Thumbnails>(*center);
  facts = std::make_unique<MediaFacts>(*center);
  const std::vector<ViewCase> views = {
      {"icon",
       [this] {
         auto *icons = new IconBrowser(model.get());
         icons->setCaches(*thumbnails, *facts);
         return icons;
       }},
      {"list", [this] { return new ListBrowser(model.get(), *thumbnails, *facts); }},
  };
  std::vector<int> even, all;
  for (int k = 0; k < 600; ++k) {
    all.push_back(k);
    if (k % 2 == 0)
      even.push_back(k);
  }
  for (const ViewCase &which : views) {
    SCOPED_TRACE(which.name);
    vantorell::testing::BrowserModelAccess::setEntries(*model, pagedEntries(even));
    view.reset(which.make());
    view->resize(800, 400);
    view->show();
    QApplication::processEvents();
    // Number 300 is even, so it is in the first listing, at row 150, and in both later ones. The
    // page moves it to row 300, so a selection kept by row number would land on another entry.
    const Entry chosen = pagedEntry(300);
    model->selection().setIds({chosen.id()});
    QApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    // Without a scroll range the position would stay at 0 whatever happened, and the checks below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const int scrolled = bar->value();
    const auto selectedNames = [&] {
      QStringList names;
      for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        if (index.column() == 0)
          names << index.data().toString();
      return names;
    };
    ASSERT_EQ(selectedNames(), QStringList{chosen.name});
    ASSERT_EQ(view->currentIndex().data().toString(), chosen.name);

    QAbstractItemModel *shown = view->model();
    // The spies start after the set-up and are not cleared between the two changes, so the later
    // reset check covers both.
    QSignalSpy resets(shown, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(shown, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layouts(shown, &QAbstractItemModel::layoutChanged);
    vantorell::testing::BrowserModelAccess::extendEntries(*model, pagedEntries(all));
    QApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(shown->rowCount(), 600);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(selectedNames(), QStringList{chosen.name});
    EXPECT_EQ(view->currentIndex().data().toString(), chosen.name);
    EXPECT_EQ(view->visualRect(shown->index(599, 0)).isValid(), true);

    std::vector<int> fewer = all;
    // Number 10 sits at row 10 of the full list, which is the row the removal must report.
    fewer.erase(fewer.begin() + 10);
    vantorell::testing::BrowserModelAccess::setEntries(*model, pagedEntries(fewer));
    QApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removals.count(), 1);
    // The signal's arguments are parent, first and last, so index 1 is the first row removed.
    EXPECT_EQ(removals[0][1].toInt(), 10);
    EXPECT_EQ(shown->rowCount(), 599);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(selectedNames(), QStringList{chosen.name});
    EXPECT_EQ(view->currentIndex().data().toString(), chosen.name);
    EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{chosen.id()});
    // The view goes before the next round puts the shorter listing back, so it is not there to
    // follow that change.
    view.reset();
  }
}

} // namespace
