// The window's rows as the window wires them: arranged from every value they
// depend on, on the worker for long lists, and grouped by month; in US English
// and UTC.

#include "BrowserModelSupport.h"
#include "EntryTables.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

#include "model/browser/SpaceTrim.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <stdexcept>
#include <tuple>
#include <utility>

using namespace vantorell;
using vantorell::testing::arrangedNames;
using vantorell::testing::arrangingTable;
using vantorell::testing::BrowserModelAccess;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::textsEntry;
using vantorell::testing::textsNames;

TEST_F(BrowserModelTest, MonthGroupsCollapseOneOrAll) {
  openWindow();
  EXPECT_EQ(model->rows().groups(), std::nullopt) << "a folder has no month groups";
  model->arrangement().setCollapsedGroups({"2023-11"});
  model->arrangement().setAllGroups(true);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty()) << "no groups to collapse outside the photos";

  model->setLocation(Location::shortcut(Shortcut::photos));
  BrowserModelAccess::setEntries(
      *model, {textsEntry("a.jpg", false, 1, 1700000000, "image"), textsEntry("c.jpg", false, 1, 1690000000, "image")});
  model->arrangement().toggleGroup("2023-11", false);
  EXPECT_EQ(model->arrangement().collapsedGroups(), (QSet<QString>{"2023-11"}));
  model->arrangement().toggleGroup("2023-07", true);
  EXPECT_EQ(model->arrangement().collapsedGroups(), (QSet<QString>{"2023-11", "2023-07"})) << "all close";
  model->arrangement().toggleGroup("2023-07", true);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty()) << "all open";
  model->arrangement().toggleGroup("2023-07", false);
  model->arrangement().toggleGroup("2023-07", false);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty());
  model->arrangement().setAllGroups(true);
  const std::optional<std::vector<EntryGroup>> groups = model->rows().groups();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_TRUE((*groups)[0].collapsed && (*groups)[1].collapsed);
  EXPECT_EQ((*groups)[0].id, "2023-11");
}

// The visible entries are sorted once per change; each value they depend on
// makes the rows told next follow it. A read, also from inside the signal of
// the change, gets the rows as last told and tells nothing.
TEST_F(BrowserModelTest, VisibleEntriesFollowEveryValueTheyDependOn) {
  openWindow();
  BrowserModelAccess::setEntries(*model, {textsEntry("b.txt", false, 5), textsEntry("a.txt", false, 9)});
  EXPECT_EQ(textsNames(model->rows().entries()), QStringList({"a.txt", "b.txt"}));

  QStringList seenInSignal;
  QSignalSpy told(&model->rows(), &EntryList::changed);
  QObject::connect(&model.get()->arrangement(), &EntryArrangement::sortKeyChanged, model.get(),
                   [&] { seenInSignal = textsNames(model->rows().entries()); });
  model->arrangement().setSortKey(SortKey::size);
  EXPECT_EQ(seenInSignal, QStringList({"a.txt", "b.txt"}));
  EXPECT_EQ(told.count(), 0) << "a read tells nothing";
  settle();
  EXPECT_EQ(told.count(), 1);
  EXPECT_EQ(textsNames(model->rows().entries()), QStringList({"b.txt", "a.txt"}));
  model->arrangement().setAscending(false);
  settle();
  EXPECT_EQ(textsNames(model->rows().entries()), QStringList({"a.txt", "b.txt"}));
  model->arrangement().setQuery("b");
  settle();
  EXPECT_EQ(textsNames(model->rows().entries()), QStringList({"b.txt"}));
  model->arrangement().setQuery(QString());
  BrowserModelAccess::setEntries(*model, {textsEntry("c.txt", false, 1)});
  EXPECT_EQ(textsNames(model->rows().entries()), QStringList({"c.txt"}));
  model->selection().setIds({model->rows().entries().front().id()});
  ASSERT_EQ(model->selection().selectedEntries().size(), 1u);
  EXPECT_EQ(model->selection().selectedEntries().front().name, "c.txt");
}

namespace {

void waitForArrangement(BrowserModel &model) {
  const QDeadlineTimer deadline(10000);
  while (!model.rows().current() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  vantorell::testing::settle();
}

} // namespace

// A long listing is arranged on the worker: the same order and month groups
// as the synchronous functions give, for every key and direction, filtered
// or not, in a folder and in the photos.
TEST_F(BrowserModelTest, TheWorkerArrangesAsTheSynchronousFunctions) {
  openWindow();
  const std::vector<Entry> table = arrangingTable();
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  BrowserModelAccess::setEntries(*model, table);
  waitForArrangement(*model);
  // What the rows were last arranged by: a combination that changes none of
  // it has nothing to arrange.
  auto arrangedBy = std::make_tuple(false, model->arrangement().query(), model->arrangement().sortKey(),
                                    model->arrangement().ascending());
  std::vector<Entry> matching;
  for (const Entry &entry : table)
    if (entry.name.normalized(QString::NormalizationForm_C).contains(QStringLiteral("e"), Qt::CaseInsensitive))
      matching.push_back(entry);
  for (const bool photos : {false, true}) {
    model->setLocation(photos ? Location::shortcut(Shortcut::photos) : folder(QStringLiteral("/")));
    for (const QString &query : {QString(), QStringLiteral(" e ")}) {
      model->arrangement().setQuery(query);
      for (const SortKey key : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind})
        for (const bool ascending : {true, false}) {
          const std::string what = std::to_string(int(key)) + (ascending ? " up" : " down") +
                                   (photos ? " photos" : " folder") + (query.isEmpty() ? "" : " filtered");
          model->arrangement().setSortKey(key);
          model->arrangement().setAscending(ascending);
          const int arranged = calls.count("arrange");
          waitForArrangement(*model);
          const auto by = std::make_tuple(photos, query, key, ascending);
          if (by != std::exchange(arrangedBy, by)) {
            EXPECT_GT(calls.count("arrange"), arranged) << what << ": arranged on the worker";
          }
          const std::vector<Entry> expected = EntryOrder::sorted(query.isEmpty() ? table : matching, key, ascending);
          EXPECT_EQ(arrangedNames(model->rows().entries()), arrangedNames(expected)) << what;
          if (photos)
            EXPECT_EQ(model->rows().groups(), EntryOrder::months(expected, {})) << what;
          else
            EXPECT_EQ(model->rows().groups(), std::nullopt) << what;
        }
    }
  }
}

// A listing that grows page by page is arranged on the worker from the list
// arranged before and the entries added: the same order and month groups as
// arranging the whole listing, filtered or not.
TEST_F(BrowserModelTest, AGrowingListingIsArrangedAsAWholeOne) {
  openWindow();
  std::vector<Entry> listing = arrangingTable();
  for (const Entry &entry : arrangingTable())
    listing.push_back(entry);
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  for (const bool photos : {false, true})
    for (const QString &query : {QString(), QStringLiteral(" e ")}) {
      model->setLocation(photos ? Location::shortcut(Shortcut::photos) : folder(QStringLiteral("/")));
      model->arrangement().setQuery(query);
      model->arrangement().setSortKey(photos ? SortKey::modified : SortKey::name);
      model->arrangement().setAscending(!photos);
      std::vector<Entry> matching;
      for (const Entry &entry : listing)
        if (query.isEmpty() ||
            entry.name.normalized(QString::NormalizationForm_C).contains(QStringLiteral("e"), Qt::CaseInsensitive))
          matching.push_back(entry);
      const std::vector<Entry> expected =
          EntryOrder::sorted(matching, model->arrangement().sortKey(), model->arrangement().ascending());
      const std::string what = std::string(photos ? "photos" : "folder") + (query.isEmpty() ? "" : " filtered");
      BrowserModelAccess::setEntries(*model, {});
      for (const size_t size : {size_t{5}, size_t{11}, size_t{20}, listing.size()}) {
        BrowserModelAccess::extendEntries(*model,
                                          std::vector<Entry>(listing.begin(), listing.begin() + std::ptrdiff_t(size)));
        waitForArrangement(*model);
      }
      EXPECT_EQ(arrangedNames(model->rows().entries()), arrangedNames(expected)) << what;
      if (photos) {
        EXPECT_EQ(model->rows().groups(), EntryOrder::months(expected, {})) << what;
      }
    }
}

// While the worker arranges, the views keep the list last arranged; a result
// made for values that have changed since never shows, only the newest.
TEST_F(BrowserModelTest, AStaleArrangementIsDropped) {
  openWindow();
  const std::vector<Entry> table = arrangingTable();
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  BrowserModelAccess::setEntries(*model, table);
  waitForArrangement(*model);
  const std::vector<Entry> byName = EntryOrder::sorted(table, SortKey::name, true);
  ASSERT_EQ(arrangedNames(model->rows().entries()), arrangedNames(byName));

  calls.hold("arrange");
  model->arrangement().setSortKey(SortKey::size);
  const QDeadlineTimer deadline(10000);
  while (calls.waiting() == 0 && !deadline.hasExpired())
    spin();
  ASSERT_EQ(calls.waiting(), 1) << "the arrangement by size is made and held";
  EXPECT_FALSE(model->rows().current());
  EXPECT_EQ(arrangedNames(model->rows().entries()), arrangedNames(byName)) << "the last arranged list stays meanwhile";
  model->arrangement().setSortKey(SortKey::kind);
  model->arrangement().setAscending(false);
  QSignalSpy landed(&model.get()->rows(), &EntryList::changed);
  calls.release();
  waitForArrangement(*model);
  EXPECT_EQ(landed.count(), 1) << "only the newest arrangement lands";
  EXPECT_EQ(arrangedNames(model->rows().entries()), arrangedNames(EntryOrder::sorted(table, SortKey::kind, false)));
}
