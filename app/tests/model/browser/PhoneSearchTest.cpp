// The whole-phone search: its pause for typing, its limit, its failures, how
// a cancelled search leaves the status line, and how its results follow the
// phone and the windows' edits as items of the window's owner.

#include "model/browser/PhoneSearch.h"
#include "BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"

#include "bridge/PhoneDevice.h"

#include <functional>

using namespace vantorell;
using vantorell::testing::BrowserModelAccess;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::PhoneCenterAccess;
using vantorell::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

const QStringList kSearchFiles{"Cats/Cat.jpg", "Cats/Bobcat.png", "Cats/.cat.jpg", "Dogs/dog.jpg", "Dogs/hotdog.txt"};

} // namespace

TEST_F(BrowserModelTest, TypingQuicklyAsksThePhoneOnceAfterThePause) {
  openWindow(fixtureWith(kSearchFiles));
  model->search().searchWhole(true);
  settle();
  calls.forget();
  for (const char *typed : {"c", "ca", "cat", "cat "}) {
    model->arrangement().setQuery(QString::fromUtf8(typed));
    spin();
    clock.advance(100ms);
    spin();
  }
  EXPECT_EQ(calls.count("search"), 0);
  clock.advance(249ms);
  spin();
  EXPECT_EQ(calls.count("search"), 0) << "0.35 s after the last key, not before";
  clock.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  settle();
  EXPECT_EQ(calls.count("search"), 1);
  EXPECT_FALSE(model->search().searchingWhole());
  EXPECT_TRUE(model->search().isWholePhoneSearch());
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Bobcat.png", "Cat.jpg"})) << "hidden names dropped";
  EXPECT_EQ(model->statusLeft(), "3 results on Test Phone");

  // Hidden names stay when hidden files are shown.
  Prefs::setShowHidden(true);
  model->arrangement().setQuery("cat");
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 2; }));
  settle();
  EXPECT_EQ(model->rows().results()->size(), 4u);

  // Spaces only ask nothing, and show the folder unfiltered.
  model->arrangement().setQuery("  \t ");
  spin();
  clock.advance(1s);
  settle();
  EXPECT_EQ(calls.count("search"), 2);
  EXPECT_TRUE(model->rows().results()->empty());
  EXPECT_FALSE(model->search().isWholePhoneSearch());
  EXPECT_EQ(model->rows().entries().size(), (*model->rows().items()).size());
  EXPECT_TRUE(listsAll(model->rows().entries(), {"Cats", "Dogs"}));

  // Back to the folder scope: the selection and the results go.
  model->arrangement().setQuery("dog");
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 3; }));
  settle();
  model->selection().setIds({model->rows().results()->front().id()});
  model->search().searchWhole(false);
  EXPECT_TRUE(model->selection().ids().isEmpty());
  EXPECT_TRUE(model->rows().results()->empty());
  settle();
  EXPECT_EQ(namesOf(model->rows().entries()), QStringList{"Dogs"}) << "the query filters the folder again";
}

TEST_F(BrowserModelTest, ASearchStopsAtFiveHundredResults) {
  QStringList files;
  for (int i = 0; i < 501; ++i)
    files << QStringLiteral("Many/note%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  model->arrangement().setQuery("note");
  model->search().searchWhole(true);
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  settle();
  EXPECT_EQ(model->rows().results()->size(), 500u);
  EXPECT_EQ(model->statusLeft(), "500 results on Test Phone (the first 500)");
}

// A failed search is no empty result: it shows in the read-error bar, and
// Refresh asks the phone again.
TEST_F(BrowserModelTest, AFailedSearchShowsTheReadErrorAndRefreshAsksAgain) {
  openWindow(fixtureWith(kSearchFiles));
  model->arrangement().setQuery("cat");
  model->search().searchWhole(true);
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  settle();
  ASSERT_EQ(model->rows().results()->size(), 3u);
  calls.fail("search", PhoneError(2, "busy", "The phone is busy"));
  model->arrangement().setQuery("bob");
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 2; }));
  settle();
  EXPECT_TRUE(model->rows().results()->empty());
  EXPECT_FALSE(model->search().searchingWhole());
  EXPECT_EQ(model->listing().readError(), std::optional<QString>("Test Phone didn't answer. The phone is busy."));

  calls.clearFailures();
  model->listing().reload();
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 3; }));
  settle();
  EXPECT_EQ(model->rows().results()->size(), 1u);
  EXPECT_EQ(model->listing().readError(), std::nullopt);
  EXPECT_FALSE(model->search().searchingWhole());
}

TEST_F(BrowserModelTest, ACancelledSearchDoesNotLeaveTheStatusSearching) {
  openWindow(fixtureWith(kSearchFiles));
  const auto startHeldSearch = [&](const char *query) {
    calls.hold("search");
    model->arrangement().setQuery(QString::fromUtf8(query));
    spin();
    clock.advance(350ms);
    ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
    EXPECT_EQ(model->statusLeft(), QString::fromUtf8("Searching Test Phone\u2026"));
  };
  model->search().searchWhole(true);

  // Cancelled by a query change that starts no search: nothing is searched.
  startHeldSearch("cat");
  model->arrangement().setQuery("");
  spin();
  EXPECT_FALSE(model->search().searchingWhole());
  calls.release();
  settle();
  EXPECT_FALSE(model->search().searchingWhole());
  EXPECT_TRUE(model->rows().results()->empty()) << "the cancelled answer is dropped";

  // Cancelled by a newer search: the old answer ends the searching state
  // until the newer one asks the phone.
  startHeldSearch("cat");
  model->arrangement().setQuery("dog");
  spin();
  EXPECT_TRUE(model->search().searchingWhole());
  calls.release();
  ASSERT_TRUE(waitUntil([&] { return !model->search().searchingWhole(); }));
  EXPECT_TRUE(model->rows().results()->empty());
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 3; }));
  settle();
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Dogs", "dog.jpg", "hotdog.txt"}));
  EXPECT_EQ(model->statusLeft(), "3 results on Test Phone");

  // Leaving for another place ends the search scope.
  model->go(Location::shortcut(Shortcut::documents));
  settle();
  EXPECT_FALSE(model->search().searchWholePhone());
  EXPECT_TRUE(model->arrangement().query().isEmpty());
}

// The whole phone's results follow what the phone reports, without asking it
// again: a file added that matches joins them, one removed leaves them, and a
// rename leaves them or joins them by the query.
TEST_F(BrowserModelTest, TheWholePhonesResultsFollowThePhone) {
  openWindow(fixtureWith(kSearchFiles));
  model->arrangement().setQuery("cat");
  model->search().searchWhole(true);
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  settle();
  ASSERT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Bobcat.png", "Cat.jpg"}));
  calls.forget();
  const auto reported = [&](const std::function<void()> &change) {
    const std::int64_t before = center->revision();
    change();
    ASSERT_TRUE(waitUntil([&] { return center->revision() > before; }));
    settle();
  };
  const auto renamed = [&](const char *path, const char *to) {
    PhoneDevice &device = *center->phone()->device;
    const Entry entry =
        device.renameObject(device.stat(firstStorage(), QString::fromUtf8(path)), QString::fromUtf8(to));
    PhoneCenterAccess::objectEvent(*center, DeviceEvent::Kind::objectChanged, entry.handle);
  };

  reported([&] { mock(R"({"cmd":"add_file","path":"Dogs/Catalog.txt","size":1})"); });
  reported([&] { mock(R"({"cmd":"add_file","path":"Dogs/puppy.txt","size":1})"); });
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Bobcat.png", "Cat.jpg", "Catalog.txt"}));
  reported([&] { mock(R"({"cmd":"remove_file","path":"Cats/Bobcat.png"})"); });
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Cat.jpg", "Catalog.txt"}));
  reported([&] { renamed("/Cats/Cat.jpg", "Kitten.jpg"); });
  reported([&] { renamed("/Dogs/hotdog.txt", "hotcat.txt"); });
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Catalog.txt", "hotcat.txt"}));
  const auto paths = [&] {
    QStringList shown;
    for (const Entry &entry : *model->rows().results())
      shown << entry.path;
    shown.sort();
    return shown;
  };
  EXPECT_EQ(paths(), (QStringList{"/Cats", "/Dogs/Catalog.txt", "/Dogs/hotcat.txt"}));
  EXPECT_EQ(calls.count("search"), 0) << "the phone isn't searched again";

  // A folder that holds results renamed: the phone is searched again, and
  // the results lie in the folder's new path.
  reported([&] { renamed("/Dogs", "Hounds"); });
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !model->search().searchingWhole() && !model->search().waitingWhole(); }));
  settle();
  EXPECT_EQ(paths(), (QStringList{"/Cats", "/Hounds/Catalog.txt", "/Hounds/hotcat.txt"}));
}

// A phone change to a result reaches the rows as that one row's range: the
// results' owner places it, with no whole arrangement and no search.
TEST_F(BrowserModelTest, APhoneChangeToAResultIsToldAsItsRowsRange) {
  openWindow(fixtureWith(kSearchFiles));
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1); // the worker says how it made the rows
  model->arrangement().setQuery("cat");
  model->search().searchWhole(true);
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !model->search().searchingWhole() && model->rows().current(); }));
  settle();
  ASSERT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Bobcat.png", "Cat.jpg"}));
  std::vector<EntryList::Change> told;
  QObject::connect(&model->rows(), &EntryList::changed,
                   [&](const EntryList::Change &change) { told.push_back(change); });
  using Op = EntryList::Op;
  const struct {
    const char *what;
    const char *command;
    QStringList rows;
    Op op;
  } steps[] = {
      {"a file added that the search finds",
       R"({"cmd":"add_file","path":"Dogs/Catalog.txt","size":1})",
       {"Cats", "Bobcat.png", "Cat.jpg", "Catalog.txt"},
       Op{Op::Kind::inserted, 3, 1}},
      {"a result deleted",
       R"({"cmd":"remove_file","path":"Cats/Bobcat.png"})",
       {"Cats", "Cat.jpg", "Catalog.txt"},
       Op{Op::Kind::removed, 1, 1}},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    calls.forget();
    told.clear();
    const std::int64_t before = center->revision();
    mock(step.command);
    ASSERT_TRUE(waitUntil([&] { return center->revision() > before && !told.empty() && model->rows().current(); }));
    settle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].ops, std::vector<Op>{step.op});
    EXPECT_FALSE(told[0].newResults);
    EXPECT_EQ(namesOf(model->rows().entries()), step.rows);
    EXPECT_EQ(calls.count("place"), 1);
    EXPECT_EQ(calls.count("arrange"), 0) << "no whole arrangement";
    EXPECT_EQ(calls.count("search"), 0);
  }
}

// A result the window itself deletes or moves out of the query's reach
// leaves the results, without searching the phone again.
TEST_F(BrowserModelTest, TheWholePhonesResultsFollowTheWindowsOwnEdits) {
  openWindow(fixtureWith(kSearchFiles));
  model->arrangement().setQuery("cat");
  model->search().searchWhole(true);
  spin();
  clock.advance(350ms);
  ASSERT_TRUE(waitUntil([&] { return calls.count("search") == 1; }));
  settle();
  ASSERT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Bobcat.png", "Cat.jpg"}));
  const auto result = [&](const QString &name) {
    for (const Entry &entry : *model->rows().results())
      if (entry.name == name)
        return entry;
    ADD_FAILURE() << "no result " << name.toStdString();
    return Entry{};
  };
  calls.forget();
  model->edits().delete_({result("Bobcat.png")});
  ASSERT_TRUE(waitUntil([&] { return calls.count("delete /Cats/Bobcat.png") == 1; }));
  settle();
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Cats", "Cat.jpg"}));
  model->edits().move({result("Cat.jpg")}, firstStorage(), QStringLiteral("/Dogs"), false);
  ASSERT_TRUE(waitUntil([&] { return calls.count("move /Cats/Cat.jpg") == 1; }));
  settle();
  ASSERT_EQ(model->rows().results()->size(), 2u);
  EXPECT_EQ(result("Cat.jpg").path, "/Dogs/Cat.jpg") << "the result moved with its file";
  EXPECT_EQ(calls.count("search"), 0);
}
