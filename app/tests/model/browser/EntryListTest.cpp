// The window's rows on their own: each change of their inputs is arranged
// once, on the next turn of the event loop, and told once as row ranges; a
// long list is arranged on the worker and told when it lands, and a newer
// input drops what a worker made before it; the listing's own edits enter
// the rows as their ranges, and so do the changes of the whole-phone
// search's results; a query, the new-photo filter and month groups change
// the rows as the views expect.

#include "model/browser/EntryList.h"

#include "model/phone/PhoneCenterSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <semaphore>
#include <string>
#include <vector>

using namespace vantorell;

namespace entrylisttest {

using Op = EntryList::Op;
using Kind = Op::Kind;

Entry photo(int number, std::int64_t size = 1, std::int64_t modified = 1700000000) {
  Entry entry;
  entry.handle = static_cast<std::uint32_t>(number + 1);
  entry.storageId = 1;
  entry.name = QStringLiteral("p%1.jpg").arg(number, 5, 10, QLatin1Char('0'));
  entry.path = QStringLiteral("/DCIM/") + entry.name;
  entry.size = size;
  entry.modified = modified;
  entry.kind = QStringLiteral("image");
  return entry;
}

EntryList::Rows listing(const std::vector<int> &numbers) {
  std::vector<Entry> entries;
  for (int number : numbers)
    entries.push_back(photo(number));
  return std::make_shared<const std::vector<Entry>>(std::move(entries));
}

std::string describe(const std::vector<Op> &ops) {
  std::string text;
  for (const Op &op : ops)
    text += std::to_string(static_cast<int>(op.kind)) + "(" + std::to_string(op.first) + "," +
            std::to_string(op.count) + ") ";
  return text;
}

std::vector<int> numbersOf(const std::vector<Entry> &rows) {
  std::vector<int> numbers;
  for (const Entry &entry : rows)
    numbers.push_back(static_cast<int>(entry.handle) - 1);
  return numbers;
}

// The changes told until the list follows its inputs (a worker's included).
std::vector<EntryList::Change> changesOf(EntryList &rows, const std::function<void()> &change) {
  std::vector<EntryList::Change> told;
  const QMetaObject::Connection connection =
      QObject::connect(&rows, &EntryList::changed, [&](const EntryList::Change &one) { told.push_back(one); });
  change();
  EXPECT_TRUE(told.empty()) << "nothing is told in the turn that changes the inputs";
  const QDeadlineTimer deadline(10000);
  do
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  while (!rows.current() && !deadline.hasExpired());
  vantorell::testing::settle();
  QObject::disconnect(connection);
  return told;
}

TEST(EntryListTest, EachChangeOfTheInputsIsToldOnceAsRowRanges) {
  struct Case {
    const char *what;
    std::function<void(EntryList &)> change;
    std::vector<int> rows; // after
    std::vector<Op> ops;
    bool newResults = false;
  };
  // Starts from 1, 3, 5 by name.
  const std::vector<Case> cases = {
      {"files added",
       [](EntryList &l) {
         l.setListing(listing({1, 2, 3, 5, 6}), 2);
       },
       {1, 2, 3, 5, 6},
       {Op{Kind::inserted, 1, 1}, Op{Kind::inserted, 4, 1}}},
      {"a file removed",
       [](EntryList &l) {
         l.setListing(listing({1, 5}), 2);
       },
       {1, 5},
       {Op{Kind::removed, 1, 1}}},
      {"a file changed",
       [](EntryList &l) {
         auto entries = *listing({1, 3, 5});
         entries[1].size = 900;
         l.setListing(std::make_shared<const std::vector<Entry>>(entries), 2);
       },
       {1, 3, 5},
       {Op{Kind::changed, 1, 1}}},
      {"the order turned", [](EntryList &l) { l.setSort(SortKey::name, false); }, {5, 3, 1}, {Op{Kind::moved, 0, 3}}},
      {"a query",
       [](EntryList &l) { l.setQuery(QStringLiteral("p00003")); },
       {3},
       {Op{Kind::removed, 2, 1}, Op{Kind::removed, 0, 1}},
       true},
      {"new photos only",
       [](EntryList &l) {
         l.setPhotos(true);
         l.setNewKeys({EntryOrder::newKey(photo(5))});
         l.setPhotoFilter(EntryOrder::PhotoFilter::new_);
       },
       {5},
       {Op{Kind::removed, 0, 2}}},
      {"another folder, the sort and a query in one turn, told once",
       [](EntryList &l) {
         l.setListing(listing({7, 8, 9}), 2);
         l.setSort(SortKey::size, true);
         l.setQuery(QStringLiteral("p0000"));
       },
       {7, 8, 9},
       {Op{Kind::reset, 0, 0}},
       true},
      {"the whole phone's results",
       [](EntryList &l) {
         l.setQuery(QStringLiteral("p"));
         l.setWholePhone(true);
         l.takeResults(std::make_shared<std::vector<Entry>>(*listing({3, 4})));
       },
       {3, 4},
       {Op{Kind::removed, 2, 1}, Op{Kind::removed, 0, 1}, Op{Kind::inserted, 1, 1}},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EntryList rows;
    rows.setListing(listing({1, 3, 5}), 1);
    EXPECT_TRUE(rows.snapshot()->empty()) << "a reader gets the rows as last told";
    rows.arrangeNow();
    ASSERT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{1, 3, 5}));
    const EntryList::Rows before = rows.snapshot();
    const std::vector<EntryList::Change> told = changesOf(rows, [&] { c.change(rows); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].before, before);
    EXPECT_EQ(told[0].after, rows.snapshot());
    EXPECT_EQ(numbersOf(*rows.snapshot()), c.rows);
    EXPECT_EQ(describe(told[0].ops), describe(c.ops));
    EXPECT_EQ(told[0].newResults, c.newResults);
  }
}

// A long list is arranged on the worker: meanwhile the rows stay, and the
// worker's rows are told as ranges against them; a page that extends the
// listing inserts its rows.
TEST(EntryListTest, ALongListIsArrangedOnTheWorkerAndToldWhenItLands) {
  EntryList rows;
  rows.setArrangeOnWorkerFrom(3);
  rows.setListing(listing({1, 3, 5}), 1);
  std::vector<EntryList::Change> told = changesOf(rows, [] {});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(describe(told[0].ops), describe({Op{Kind::reset, 0, 0}}));

  told = changesOf(rows, [&] {
    rows.setListing(listing({1, 3, 5, 2, 4}), 1);
    EXPECT_FALSE(rows.current());
    EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{1, 3, 5})) << "the rows stay until the worker's land";
  });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(describe(told[0].ops), describe({Op{Kind::inserted, 1, 1}, Op{Kind::inserted, 3, 1}}));

  // A change while the worker arranges supersedes it: one change is told.
  told = changesOf(rows, [&] {
    rows.setSort(SortKey::name, false);
    rows.setQuery(QStringLiteral("p0000"));
  });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(told[0].newResults);
}

// A change of the inputs while a worker arranges drops what the worker
// made: only the rows of the newest inputs are told.
TEST(EntryListTest, ANewerInputDropsTheRowsAWorkerMadeBeforeIt) {
  EntryList rows;
  rows.setArrangeOnWorkerFrom(3);
  rows.setListing(listing({1, 3, 5}), 1);
  changesOf(rows, [] {});
  // The first worker is held once it has made its rows, until the inputs
  // have changed again.
  std::binary_semaphore made(0);
  std::binary_semaphore go(0);
  std::atomic<int> arrangements = 0;
  rows.setProbe([&](std::string_view call) {
    if (call == "arrange" && arrangements++ == 0) {
      made.release();
      go.acquire();
    }
  });
  std::vector<std::vector<int>> told;
  const QMetaObject::Connection connection = QObject::connect(
      &rows, &EntryList::changed, [&](const EntryList::Change &change) { told.push_back(numbersOf(*change.after)); });
  rows.setSort(SortKey::name, false);
  const QDeadlineTimer deadline(10000);
  while (!made.try_acquire() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(arrangements.load(), 1) << "the worker arranges the descending rows";
  rows.setQuery(QStringLiteral("p00003"));
  go.release();
  while ((!rows.current() || arrangements.load() < 2) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  vantorell::testing::settle();
  QObject::disconnect(connection);
  EXPECT_EQ(told, (std::vector<std::vector<int>>{{3}})) << "the descending rows of the first worker are dropped";
}

// Entries the listing tells it added, removed or replaced (the phone's
// changes of single objects) enter the rows where they arrive: an added one
// is one insertion at its sorted place, a removed one one removal, a
// replaced one a change where it stays or a move; the rows are neither
// arranged whole nor compared, on the worker or not.
TEST(EntryListTest, TheListingsEditsEnterTheRowsAsTheirRanges) {
  const auto renamed = [](int number, int as) {
    Entry entry = photo(number);
    entry.name = photo(as).name;
    entry.path = photo(as).path;
    return entry;
  };
  const auto added = [](int number) {
    return ListingEdit{ListingEdit::Kind::added, photo(number).id(), photo(number)};
  };
  const auto removed = [](int number) {
    return ListingEdit{ListingEdit::Kind::removed, photo(number).id(), std::nullopt};
  };
  const auto replaced = [](Entry now) { return ListingEdit{ListingEdit::Kind::replaced, now.id(), now}; };
  struct Case {
    const char *what;
    std::vector<Entry> after; // the listing after the edits
    std::vector<ListingEdit> edits;
    std::vector<int> rows;
    std::vector<Op> ops;
    QString query;
  };
  const std::vector<Case> cases = {
      {"an added entry",
       {photo(1), photo(3), photo(5), photo(7), photo(4)},
       {added(4)},
       {1, 3, 4, 5, 7},
       {Op{Kind::inserted, 2, 1}},
       {}},
      {"an added entry that sorts last",
       {photo(1), photo(3), photo(5), photo(7), photo(9)},
       {added(9)},
       {1, 3, 5, 7, 9},
       {Op{Kind::inserted, 4, 1}},
       {}},
      {"an added entry that sorts first",
       {photo(1), photo(3), photo(5), photo(7), photo(0)},
       {added(0)},
       {0, 1, 3, 5, 7},
       {Op{Kind::inserted, 0, 1}},
       {}},
      {"a removed entry", {photo(1), photo(5), photo(7)}, {removed(3)}, {1, 5, 7}, {Op{Kind::removed, 1, 1}}, {}},
      {"a replaced entry that stays",
       {photo(1), photo(3), photo(5, 9), photo(7)},
       {replaced(photo(5, 9))},
       {1, 3, 5, 7},
       {Op{Kind::changed, 2, 1}},
       {}},
      {"a renamed entry that moves",
       {photo(1), renamed(3, 8), photo(5), photo(7)},
       {replaced(renamed(3, 8))},
       {1, 5, 7, 3},
       {Op{Kind::moved, 0, 4}, Op{Kind::changed, 3, 1}},
       {}},
      {"a burst of entries added",
       {photo(1), photo(3), photo(5), photo(7), photo(6), photo(2), photo(4)},
       {added(6), added(2), added(4)},
       {1, 2, 3, 4, 5, 6, 7},
       {Op{Kind::inserted, 1, 1}, Op{Kind::inserted, 3, 1}, Op{Kind::inserted, 5, 1}},
       {}},
      {"an entry added and another removed",
       {photo(1), photo(5), photo(7), photo(6)},
       {removed(3), added(6)},
       {1, 5, 6, 7},
       {Op{Kind::removed, 1, 1}, Op{Kind::inserted, 2, 1}},
       {}},
      {"an added entry the query hides",
       {photo(1), photo(3), photo(5), photo(7), photo(4)},
       {added(4)},
       {7},
       {},
       QStringLiteral("p00007")},
  };
  for (const size_t workerFrom : {size_t{1000}, size_t{3}}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (workerFrom == 3 ? " (worker)" : ""));
      EntryList rows;
      rows.setArrangeOnWorkerFrom(workerFrom);
      rows.setQuery(c.query);
      rows.setListing(listing({1, 3, 5, 7}), 1);
      changesOf(rows, [] {});
      std::vector<std::string> calls;
      rows.setProbe([&](std::string_view call) { calls.emplace_back(call); });
      const std::vector<EntryList::Change> told =
          changesOf(rows, [&] { rows.setListing(std::make_shared<const std::vector<Entry>>(c.after), 1, c.edits); });
      EXPECT_EQ(numbersOf(*rows.snapshot()), c.rows);
      if (c.ops.empty()) {
        EXPECT_TRUE(told.empty());
      } else {
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(describe(told[0].ops), describe(c.ops));
      }
      if (workerFrom == 3) {
        EXPECT_EQ(calls, std::vector<std::string>{"place"}) << "placed, not arranged whole and compared";
      }
    }
  }
}

// The photos shortcut groups the rows by month: the change of the rows
// brings their groups; collapsing a group, or new-photo keys that leave the
// rows as they are, tell the groups alone.
TEST(EntryListTest, MonthGroupsFollowTheRowsAndTheCollapsedOnes) {
  EntryList rows;
  std::vector<Entry> entries = {photo(1, 1, 1700000000), photo(2, 1, 1702000000), photo(3, 1, 1702100000)};
  rows.setListing(std::make_shared<const std::vector<Entry>>(entries), 1);
  EXPECT_EQ(rows.groups(), std::nullopt) << "no groups outside the photos";
  QSignalSpy groups(&rows, &EntryList::groupsChanged);
  std::optional<std::vector<EntryGroup>> withRows;
  QObject::connect(&rows, &EntryList::changed, [&] { withRows = rows.groups(); });
  changesOf(rows, [&] { rows.setPhotos(true); });
  EXPECT_EQ(groups.count(), 0);
  ASSERT_TRUE(withRows) << "the groups are current when the rows' change is told";
  EXPECT_EQ(withRows->size(), 2u);
  changesOf(rows, [&] { rows.setNewKeys({EntryOrder::newKey(photo(2))}); });
  EXPECT_EQ(groups.count(), 1);
  const std::optional<std::vector<EntryGroup>> made = rows.groups();
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 2u);
  QSignalSpy told(&rows, &EntryList::changed);
  rows.setCollapsedGroups({made->front().id});
  EXPECT_EQ(groups.count(), 2);
  EXPECT_TRUE(rows.groups()->front().collapsed);
  QCoreApplication::processEvents();
  EXPECT_EQ(told.count(), 0);
}

// A renamed entry is revealed once the rows show it: at once for rows
// already arranged, after the worker's rows land for a long list.
TEST(EntryListTest, ARevealWaitsForTheRowsThatShowIt) {
  EntryList rows;
  rows.setArrangeOnWorkerFrom(2);
  QSignalSpy revealed(&rows, &EntryList::revealed);
  changesOf(rows, [&] {
    rows.setListing(listing({1, 2}), 1);
    rows.reveal(photo(2).id());
    EXPECT_EQ(revealed.count(), 0);
  });
  ASSERT_EQ(revealed.count(), 1);
  EXPECT_EQ(revealed.at(0).at(0).value<std::uint64_t>(), photo(2).id());
}

ObjectDelta change(DeviceEvent::Kind kind, const Entry &of, std::optional<Entry> now, std::int64_t from) {
  ObjectDelta delta;
  delta.kind = kind;
  delta.handle = of.handle;
  delta.now = std::move(now);
  delta.from = from;
  delta.to = from + 1;
  return delta;
}

// The owner takes each change of the phone into its items in place, and a
// list someone still holds never changes under them: the change goes into a
// copy then. Either way the rows take in the one item as its range.
TEST(EntryListTest, AChangeEntersTheItemsInPlaceUnlessTheyAreHeld) {
  EntryList rows;
  auto items = std::make_shared<std::vector<Entry>>();
  items->reserve(8);
  for (int number : {1, 2, 4})
    items->push_back(photo(number));
  const Location at = Location::folder(1, QStringLiteral("/DCIM"));
  changesOf(rows, [&] { rows.takeItems(std::move(items)); });
  const std::vector<Entry> *const owned = rows.items().get();

  const ObjectDelta added = change(DeviceEvent::Kind::objectAdded, photo(3), photo(3), 0);
  std::vector<EntryList::Change> told =
      changesOf(rows, [&] { EXPECT_EQ(rows.takeChange(added, at, false), EntryList::Taken::taken); });
  EXPECT_EQ(rows.items().get(), owned) << "no copy of the items";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(describe(told[0].ops), describe({Op{Kind::inserted, 2, 1}}));
  EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{1, 2, 3, 4}));

  // Held elsewhere: the holder keeps the items as they were.
  const EntryList::Rows held = rows.items();
  const ObjectDelta removed = change(DeviceEvent::Kind::objectRemoved, photo(1), std::nullopt, 1);
  told = changesOf(rows, [&] { EXPECT_EQ(rows.takeChange(removed, at, false), EntryList::Taken::taken); });
  EXPECT_NE(rows.items().get(), held.get());
  EXPECT_EQ(numbersOf(*held), (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(numbersOf(*rows.items()), (std::vector<int>{2, 4, 3}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(describe(told[0].ops), describe({Op{Kind::removed, 0, 1}}));

  // Of another folder, or already as it is: nothing changes.
  Entry elsewhere = photo(9);
  elsewhere.path = QStringLiteral("/Pictures/") + elsewhere.name;
  const std::vector<Entry> *const before = rows.items().get();
  for (const ObjectDelta &none : {change(DeviceEvent::Kind::objectAdded, elsewhere, elsewhere, 2),
                                  change(DeviceEvent::Kind::objectChanged, photo(2), photo(2), 3)})
    EXPECT_TRUE(changesOf(rows, [&] { rows.takeChange(none, at, false); }).empty());
  EXPECT_EQ(rows.items().get(), before);
}

// The whole-phone search's results are items of the owner: an answer is
// arranged whole and shown from the top; each change of one object enters
// them in place, and the rows take in that one item as its range, placed
// rather than arranged whole and compared; a change of the list the rows
// don't show leaves them as they are.
TEST(EntryListTest, AChangeEntersTheResultsAsItsRange) {
  EntryList rows;
  rows.setArrangeOnWorkerFrom(1); // on the worker, which says how it made the rows
  std::vector<std::string> calls;
  rows.setProbe([&](std::string_view call) { calls.emplace_back(call); });
  const Location at = Location::folder(1, QStringLiteral("/DCIM"));
  changesOf(rows, [&] {
    rows.takeItems(std::make_shared<std::vector<Entry>>(std::vector<Entry>{photo(1), photo(5)}));
    rows.setQuery(QStringLiteral("p0000"));
    rows.setWholePhone(true);
  });
  // What the search found lies in another folder.
  const auto found = [](int number) {
    Entry entry = photo(number);
    entry.path = QStringLiteral("/Pictures/") + entry.name;
    return entry;
  };
  auto answer = std::make_shared<std::vector<Entry>>();
  answer->reserve(8);
  for (int number : {6, 2, 4})
    answer->push_back(found(number));
  QSignalSpy resultsTold(&rows, &EntryList::resultsChanged);
  calls.clear();
  std::vector<EntryList::Change> told = changesOf(rows, [&] { rows.takeResults(std::move(answer)); });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].newResults);
  EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(calls, std::vector<std::string>{"arrange"}) << "a new answer is arranged whole";
  EXPECT_EQ(resultsTold.count(), 1);
  told = changesOf(rows, [&] { rows.takeResults(std::make_shared<std::vector<Entry>>(*rows.results())); });
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(resultsTold.count(), 1) << "the same answer again is no change";

  const std::vector<Entry> *const owned = rows.results().get();
  const FolderChange::Search search{QStringLiteral("p0000"), false, 500};
  Entry bigger = found(4);
  bigger.size = 9;
  const struct Step {
    const char *what;
    ObjectDelta delta;
    std::vector<int> rows;
    std::vector<Op> ops;
  } steps[] = {
      {"a photo the search finds",
       change(DeviceEvent::Kind::objectAdded, found(3), found(3), 0),
       {2, 3, 4, 6},
       {Op{Kind::inserted, 1, 1}}},
      {"a result changed where it stands",
       change(DeviceEvent::Kind::objectChanged, found(4), bigger, 1),
       {2, 3, 4, 6},
       {Op{Kind::changed, 2, 1}}},
      {"a result deleted",
       change(DeviceEvent::Kind::objectRemoved, found(2), std::nullopt, 2),
       {3, 4, 6},
       {Op{Kind::removed, 0, 1}}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    calls.clear();
    const int before = resultsTold.count();
    told = changesOf(rows, [&] { EXPECT_EQ(rows.takeResultChange(step.delta, search), EntryList::Taken::taken); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(describe(told[0].ops), describe(step.ops));
    EXPECT_FALSE(told[0].newResults);
    EXPECT_EQ(numbersOf(*rows.snapshot()), step.rows);
    EXPECT_EQ(calls, std::vector<std::string>{"place"}) << "placed, not arranged whole and compared";
    EXPECT_EQ(rows.results().get(), owned) << "no copy of the results";
    EXPECT_EQ(resultsTold.count(), before + 1);
  }

  // The folder's items change under rows that show the results, and the
  // results under rows that show the folder: the rows stay.
  calls.clear();
  EXPECT_TRUE(changesOf(rows, [&] {
                rows.takeChange(change(DeviceEvent::Kind::objectAdded, photo(8), photo(8), 3), at, false);
              }).empty());
  EXPECT_EQ(numbersOf(*rows.items()), (std::vector<int>{1, 5, 8}));
  changesOf(rows, [&] { rows.setWholePhone(false); });
  EXPECT_EQ(numbersOf(*rows.snapshot()), (std::vector<int>{1, 5, 8}));
  const int before = resultsTold.count();
  EXPECT_TRUE(changesOf(rows, [&] {
                rows.takeResultChange(change(DeviceEvent::Kind::objectAdded, found(7), found(7), 4), search);
              }).empty());
  EXPECT_EQ(resultsTold.count(), before + 1);
  EXPECT_EQ(numbersOf(*rows.results()), (std::vector<int>{6, 4, 3, 7})) << "in the order the phone answered";
  EXPECT_EQ(calls, std::vector<std::string>{"arrange"}) << "arranged for the new scope alone";
}

// A big list's rows are made again at each change: they are written into
// the memory of rows no one holds any more, never into rows a view still
// holds.
TEST(EntryListTest, ABigListsNewRowsReuseTheMemoryOfRowsNoOneHolds) {
  EntryList rows;
  // Over 8 MB of rows, which the C library would hand back to the system.
  const int count = 50000;
  auto items = std::make_shared<std::vector<Entry>>();
  items->reserve(count + 16);
  for (int number = 0; number < count; number += 1)
    items->push_back(photo(2 * number));
  const Location at = Location::folder(1, QStringLiteral("/DCIM"));
  changesOf(rows, [&] { rows.takeItems(std::move(items)); });
  // Follows the changes as a view does, keeping none of their rows.
  std::vector<std::string> told;
  QObject::connect(&rows, &EntryList::changed,
                   [&](const EntryList::Change &one) { told.push_back(describe(one.ops)); });
  const auto add = [&](int number) {
    const ObjectDelta added =
        change(DeviceEvent::Kind::objectAdded, photo(number), photo(number), static_cast<std::uint64_t>(number));
    told.clear();
    EXPECT_EQ(rows.takeChange(added, at, false), EntryList::Taken::taken);
    const QDeadlineTimer deadline(10000);
    do
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!rows.current() && !deadline.hasExpired());
    vantorell::testing::settle();
    EXPECT_EQ(told, std::vector<std::string>{describe({Op{Kind::inserted, number, 1}})});
  };

  add(1);
  const EntryList::Rows held = rows.snapshot();
  const std::vector<Entry> asHeld = *held;
  add(3);
  const Entry *const unheld = rows.snapshot()->data();
  add(5);
  add(7);
  EXPECT_EQ(*held, asHeld) << "rows a view holds stay as they were";
  EXPECT_EQ(rows.snapshot()->data(), unheld) << "rows no one holds lend their memory";
  std::vector<int> expected;
  for (int number = 0; number < 2 * count; number += 2) {
    expected.push_back(number);
    if (number < 8)
      expected.push_back(number + 1);
  }
  EXPECT_EQ(numbersOf(*rows.snapshot()), expected);
}

} // namespace entrylisttest
