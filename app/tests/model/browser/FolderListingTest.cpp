// Reading a folder in pages, the reading indicator, superseded loads and the
// failures of a load.

#include <chrono>
#include <thread>

#include "BrowserModelSupport.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/ListingBudget.h"

using namespace vantorell;
using vantorell::testing::BrowserModelAccess;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::finish;
using vantorell::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

const QStringList kLoadingFiles{"A/x.txt", "B/y.txt", "DCIM/Camera/IMG_0001.jpg", "DCIM/Camera/IMG_0002.jpg",
                                "DCIM/.hidden.jpg"};

PhoneError loadingError(std::int64_t code, const QString &message, std::optional<std::int64_t> mtp = std::nullopt) {
  PhoneError error(code, QStringLiteral("test"), message);
  error.mtpCode = mtp;
  return error;
}

std::vector<std::string> loadingPageCalls(const std::vector<std::string> &seen) {
  std::vector<std::string> pages;
  for (const std::string &call : seen)
    if (call.starts_with("page "))
      pages.push_back(call);
  return pages;
}

} // namespace

TEST_F(BrowserModelTest, ALargeFolderArrivesPageByPage) {
  QStringList files{"Big/.thumbnails/t.jpg"};
  for (int i = 0; i < 449; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  std::vector<std::size_t> published;
  std::vector<bool> firstLoadAtPublish;
  QObject::connect(&model->rows(), &EntryList::itemsChanged, model.get(), [&] {
    published.push_back((*model->rows().items()).size());
    firstLoadAtPublish.push_back(model->listing().firstLoad());
  });
  calls.forget();
  model->go(folder("/Big"));
  EXPECT_TRUE(model->listing().loading());
  EXPECT_TRUE(model->listing().firstLoad());
  settle();

  EXPECT_EQ(loadingPageCalls(calls.seen()), (std::vector<std::string>{"page 0", "page 200", "page 400"}))
      << "the hidden folder counts for the next start";
  EXPECT_EQ(published, (std::vector<std::size_t>{199, 399, 449}));
  EXPECT_EQ(firstLoadAtPublish.front(), true) << "firstLoad turns false right after the first page";
  EXPECT_FALSE(model->listing().firstLoad());
  EXPECT_FALSE(model->listing().loading());
  EXPECT_EQ(model->statusLeft(), "449 items");

  // With hidden files shown, the hidden folder is listed.
  Prefs::setShowHidden(true);
  model->listing().reload();
  settle();
  EXPECT_EQ((*model->rows().items()).size(), 450u);
  EXPECT_EQ((*model->rows().items()).front().name, ".thumbnails");
}

// A folder read for the first time is measured against the memory the
// program may use by its count of objects, before any page of it is read (the
// core would read all of it for the first): one that doesn't fit shows the
// sentence and no rows, one that fits is read as ever. A folder read again
// where the window already shows it is not measured again.
TEST_F(BrowserModelTest, AFolderTooBigForTheMemoryIsRefusedBeforeAnyPageIsRead) {
  QStringList files;
  for (int i = 0; i < 450; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  for (int i = 0; i < 400; ++i)
    files << QStringLiteral("Fits/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  // Room for 400 entries of 1,000 bytes.
  const ListingBudget small(400'000, 0, 1000, 0);
  ListingBudget::setCurrentForTests(small);
  struct Restore {
    ~Restore() { ListingBudget::setCurrentForTests(std::nullopt); }
  } restore;

  struct Case {
    const char *folder;
    std::optional<QString> error;
    std::size_t rows;
  };
  const Case cases[] = {
      {"/Big", small.refusal(450), 0},
      {"/Fits", std::nullopt, 400},
  };
  for (const Case &c : cases) {
    calls.forget();
    model->go(folder(QString::fromUtf8(c.folder)));
    settle();
    ASSERT_TRUE(waitUntil([&] { return !model->listing().loading(); })) << c.folder;
    EXPECT_EQ(model->listing().readError(), c.error) << c.folder;
    EXPECT_EQ((*model->rows().items()).size(), c.rows) << c.folder;
    EXPECT_EQ(loadingPageCalls(calls.seen()).empty(), c.error.has_value()) << c.folder << ": no page is read";
  }

  // Shown, the folder is read again whatever the budget says now.
  ListingBudget::setCurrentForTests(ListingBudget(0, 0, 1000, 0));
  calls.forget();
  model->listing().reload();
  settle();
  ASSERT_TRUE(waitUntil([&] { return !model->listing().loading(); }));
  EXPECT_EQ(model->listing().readError(), std::nullopt);
  EXPECT_EQ((*model->rows().items()).size(), 400u);
  EXPECT_FALSE(loadingPageCalls(calls.seen()).empty());
}

// The phone reads on while the window shows what has arrived: the next page
// is asked for as soon as a page is in, before its rows are shown.
TEST_F(BrowserModelTest, TheNextPageIsAskedForBeforeAPageIsShown) {
  QStringList files;
  for (int i = 0; i < 700; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  calls.forget();
  calls.hold("page 200");
  bool shown = false;
  bool askedBeforeShown = false;
  QObject::connect(&model->rows(), &EntryList::itemsChanged, model.get(), [&] {
    if (shown || (*model->rows().items()).size() != 200)
      return;
    shown = true;
    // The pool thread reaches the held call by itself, without this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.waiting() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    askedBeforeShown = calls.waiting() == 1;
  });
  model->go(folder("/Big"));
  ASSERT_TRUE(waitUntil([&] { return shown; }));
  EXPECT_TRUE(askedBeforeShown);
  calls.release();
  ASSERT_TRUE(waitUntil([&] { return !model->listing().loading(); }));
  settle();
  EXPECT_EQ((*model->rows().items()).size(), 700u);
  EXPECT_EQ(loadingPageCalls(calls.seen()), (std::vector<std::string>{"page 0", "page 200", "page 400"}));
}

// After the first page, each step reads as many entries as have been read:
// a big folder is asked for and published a handful of times, not once per
// 200 entries, and the views end with the whole folder in order.
TEST_F(BrowserModelTest, ABigFolderIsReadInGrowingSteps) {
  QStringList files;
  for (int i = 0; i < 3500; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(3499 - i, 4, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1000);
  std::vector<std::size_t> published;
  QObject::connect(&model->rows(), &EntryList::itemsChanged, model.get(),
                   [&] { published.push_back((*model->rows().items()).size()); });
  calls.forget();
  model->go(folder("/Big"));
  settle();
  ASSERT_TRUE(waitUntil([&] { return model->rows().current(); }));

  EXPECT_EQ(loadingPageCalls(calls.seen()),
            (std::vector<std::string>{"page 0", "page 200", "page 400", "page 800", "page 1600", "page 3200"}));
  EXPECT_EQ(published, (std::vector<std::size_t>{200, 400, 800, 1600, 3200, 3500}));
  const std::vector<Entry> shown = model->rows().entries();
  ASSERT_EQ(shown.size(), 3500u);
  EXPECT_EQ(shown.front().name, "f0000.txt");
  EXPECT_EQ(shown.back().name, "f3499.txt");
  EXPECT_TRUE(
      std::is_sorted(shown.begin(), shown.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; }));

  // The folder shown read again (a refresh, a file the phone adds): it is
  // read whole, and what is shown stays until it replaces it in one step.
  published.clear();
  calls.forget();
  model->listing().reload();
  settle();
  EXPECT_EQ(loadingPageCalls(calls.seen()).size(), 6u);
  EXPECT_TRUE(published.empty()) << "the same listing is not published again";
  mock(R"({"cmd":"add_file","path":"Big/f9999.txt","size":10})");
  ASSERT_TRUE(waitUntil([&] { return (*model->rows().items()).size() == 3501; }));
  settle();
  EXPECT_EQ(published, (std::vector<std::size_t>{3501}));
  EXPECT_FALSE(model->listing().loading());
}

TEST_F(BrowserModelTest, ReadingShowsWhenALoadTakesLong) {
  openWindow(fixtureWith(kLoadingFiles));
  calls.hold("page 0");
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  clock.advance(299ms);
  spin();
  EXPECT_FALSE(model->listing().showReading());
  clock.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return model->listing().showReading(); }));
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("Reading\u2026"));
  calls.release();
  settle();
  EXPECT_FALSE(model->listing().showReading());
  EXPECT_FALSE(model->listing().loading());
  EXPECT_EQ(clock.sleepers(), 0) << "the timer ends with its load";

  // A quick load never shows it.
  model->listing().reload();
  settle();
  clock.advance(1s);
  settle();
  EXPECT_FALSE(model->listing().showReading());
}

// A window closed while its load still asks the phone for the folders above
// its location: the answer that comes afterwards touches nothing of it.
TEST_F(BrowserModelTest, AWindowClosedWhileItsFolderIsPlacedLeavesItsLoadAlone) {
  openWindow(fixtureWith(kLoadingFiles));
  calls.hold("chain /DCIM/Camera");
  model->go(folder("/DCIM/Camera"));
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  model.reset();
  calls.release();
  settle();
  EXPECT_EQ(calls.count("chain /DCIM/Camera"), 1);
}

// While a folder's first page is read, the entries still held are the last
// folder's: the count line counts nothing rather than them, and then the
// folder's own entries as they arrive.
TEST_F(BrowserModelTest, TheCountLineWaitsForTheFoldersOwnListing) {
  openWindow(fixtureWith(kLoadingFiles));
  model->go(folder("/DCIM"));
  settle();
  ASSERT_EQ(model->countLine(), "1 item");
  QStringList lines;
  QObject::connect(&model->rows(), &EntryList::itemsChanged, [&] { lines << model->countLine(); });
  QObject::connect(model.get(), &BrowserModel::locationChanged, [&] { lines << model->countLine(); });
  calls.hold("page 0");
  model->go(folder("/DCIM/Camera"));
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  EXPECT_EQ(model->countLine(), QString()) << "the last folder's count";
  calls.release();
  settle();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.front(), QString());
  EXPECT_EQ(lines.back(), model->countLine());
  EXPECT_EQ(model->countLine(), "2 items");
  EXPECT_FALSE(lines.contains("1 item"));
}

TEST_F(BrowserModelTest, OnlyTheNewestLoadLands) {
  openWindow(fixtureWith(kLoadingFiles));
  model->go(folder("/DCIM"));
  settle();
  ASSERT_EQ(namesOf((*model->rows().items())), (QStringList{"Camera"}));

  // Two reloads of the same folder: the first would show the hidden file.
  QSignalSpy changes(&model->rows(), &EntryList::itemsChanged);
  calls.hold("page 0");
  Prefs::setShowHidden(true);
  model->listing().reload();
  Prefs::setShowHidden(false);
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 2; }));
  calls.release();
  settle();
  EXPECT_EQ(changes.size(), 0) << "the first load's listing never lands";
  EXPECT_EQ(namesOf((*model->rows().items())), (QStringList{"Camera"}));

  // Two places one after the other: only the second is shown.
  calls.hold("page 0");
  model->go(folder("/A"));
  model->go(folder("/B"));
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 2; }));
  calls.release();
  settle();
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(namesOf((*model->rows().items())), (QStringList{"y.txt"}));
  EXPECT_FALSE(model->listing().loading());
}

TEST_F(BrowserModelTest, AListingKeepsOnlyTheSelectionStillThereAndAGoneFolderFallsBackToTheRoot) {
  openWindow(fixtureWith(kLoadingFiles));
  model->go(folder("/DCIM/Camera"));
  settle();
  ASSERT_EQ((*model->rows().items()).size(), 2u);
  const Entry kept = (*model->rows().items())[0];
  const Entry gone = (*model->rows().items())[1];
  model->selection().setIds({kept.id(), gone.id()});
  QSignalSpy selections(&model.get()->selection(), &EntrySelection::selectionChanged);
  const std::int64_t revision = center->revision();
  mock(QStringLiteral(R"({"cmd":"remove_file","path":"DCIM/Camera/%1"})").arg(gone.name).toUtf8().constData());
  ASSERT_TRUE(waitUntil([&] { return model->listing().listedRevision() > revision && !model->listing().loading(); }));
  spin(); // the selection follows the rows, arranged on the next turn
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{kept.id()}));
  EXPECT_EQ(selections.size(), 1);

  // A reload that removes nothing still tells of the selection.
  model->listing().reload();
  settle();
  EXPECT_EQ(selections.size(), 2);

  const std::vector<Location> back = model->backList();
  const std::int64_t before = center->revision();
  mock(R"({"cmd":"remove_file","path":"DCIM/Camera"})");
  ASSERT_TRUE(waitUntil([&] { return center->revision() > before; }));
  ASSERT_TRUE(waitUntil([&] { return model->location() == folder("/") && !model->listing().loading(); }));
  settle();
  EXPECT_EQ(model->backList(), back);
  EXPECT_EQ(model->listing().readError(), std::nullopt);
  EXPECT_TRUE(listsAll((*model->rows().items()), {"A", "B", "DCIM"}));
}

TEST_F(BrowserModelTest, FailuresEndTheLoadWithTheirOwnOutcome) {
  openWindow(fixtureWith(kLoadingFiles));
  const struct {
    const char *what;
    PhoneError error;
    std::optional<QString> readError;
  } cases[] = {
      {"a disconnection refreshes the phones and says nothing", loadingError(5, "The phone was disconnected"),
       std::nullopt},
      {"an error with an MTP code", loadingError(8, "M", 0x2009), "Test Phone didn't answer. Error 0x2009 (M)."},
      {"a missing root is reported once, not read forever",
       loadingError(1, QString::fromUtf8("\u201c/\u201d not found")),
       QString::fromUtf8("Test Phone didn't answer. \u201c/\u201d not found.")},
  };
  const QStringList root = namesOf((*model->rows().items()));
  for (const auto &c : cases) {
    calls.forget();
    calls.fail("page 0", c.error);
    const int refreshes = gate.count("devices");
    model->listing().reload();
    settle();
    calls.clearFailures();
    EXPECT_EQ(model->listing().readError(), c.readError) << c.what;
    EXPECT_EQ(calls.count("page 0"), 1) << c.what;
    EXPECT_FALSE(model->listing().loading()) << c.what;
    EXPECT_FALSE(model->listing().showReading()) << c.what;
    EXPECT_EQ(*model->location(), folder("/")) << c.what;
    EXPECT_EQ(gate.count("devices") > refreshes, c.error.code == 5) << c.what;
    EXPECT_EQ(namesOf((*model->rows().items())), root) << c.what << ": the listing stays";
  }
  model->listing().reload();
  settle();
  EXPECT_EQ(model->listing().readError(), std::nullopt) << "each reload clears the error";
}

// A failed read never leaves another folder's files under the new name,
// where Copy, Delete or Rename would take them for this folder's; a failed
// page after the first keeps what this folder listed.
TEST_F(BrowserModelTest, AFailedReadShowsNoEntriesOfAnotherFolder) {
  QStringList files = kLoadingFiles;
  for (int i = 0; i < 250; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  const struct {
    const char *what;
    std::function<void()> step;
    const char *failing;
    std::optional<Location> at;
    qsizetype shown; // -1: the root's entries
  } cases[] = {
      {"going to a folder", [&] { model->go(folder("/A")); }, "page 0", folder("/A"), 0},
      {"going back", [&] { model->goBack(); }, "page 0", folder("/"), 0},
      {"a later page of this folder", [&] { model->go(folder("/Big")); }, "page 200", folder("/Big"), 200},
  };
  for (const auto &c : cases) {
    // Start from the root, listed, with an entry selected.
    calls.clearFailures();
    if (model->location() != folder("/"))
      model->go(folder("/"));
    else
      model->listing().reload();
    settle();
    ASSERT_FALSE((*model->rows().items()).empty()) << c.what;
    if (std::string(c.what) == "going back") {
      model->go(folder("/B"));
      settle();
      ASSERT_EQ(namesOf((*model->rows().items())), QStringList{"y.txt"});
    }
    model->selection().setIds({(*model->rows().items()).front().id()});
    calls.fail(c.failing, loadingError(8, "M", 0x2009));
    c.step();
    settle();
    EXPECT_EQ(model->location(), c.at) << c.what;
    EXPECT_EQ(model->listing().readError(), QStringLiteral("Test Phone didn't answer. Error 0x2009 (M).")) << c.what;
    EXPECT_EQ(qsizetype((*model->rows().items()).size()), c.shown) << c.what;
    if (c.shown == 0) {
      EXPECT_TRUE(model->selection().ids().isEmpty()) << c.what;
    }
  }
}

TEST_F(BrowserModelTest, ALoadThatStopsSilentlyClearsItsFlags) {
  openWindow(fixtureWith(kLoadingFiles));
  calls.hold("page 0");
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  clock.advance(300ms);
  ASSERT_TRUE(waitUntil([&] { return model->listing().showReading(); }));
  model->setLocation(folder("/A")); // no reload: the running load no longer applies
  calls.release();
  settle();
  EXPECT_FALSE(model->listing().loading());
  EXPECT_FALSE(model->listing().showReading());
  EXPECT_NE(model->statusLeft(), QString::fromUtf8("Reading\u2026"));

  // The next change of the revision reads the window's location again.
  calls.forget();
  center->setRevision(center->revision() + 1);
  settle();
  EXPECT_EQ(calls.count("page 0"), 1);
  EXPECT_EQ(namesOf((*model->rows().items())), (QStringList{"x.txt"}));
}

TEST_F(BrowserModelTest, ARevisionChangeWaitsForTheRunningLoad) {
  openWindow(fixtureWith(kLoadingFiles));
  const std::int64_t revision = center->revision();
  calls.forget();
  calls.hold("page 0");
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  center->setRevision(revision + 1);
  spin();
  EXPECT_EQ(calls.count("page 0"), 1) << "no second load while one runs";
  calls.release();
  settle();
  // The location changed while it was read: it is read again once, after.
  EXPECT_EQ(calls.count("page 0"), 2);
  EXPECT_EQ(model->listing().listedRevision(), revision + 1);
  model->listing().revisionChanged();
  settle();
  EXPECT_EQ(calls.count("page 0"), 2) << "nothing changed since";
}

TEST_F(BrowserModelTest, AFolderThatGainsAndLosesFilesWhileItLoadsShowsEachOnce) {
  // The phone adds two files and removes one while the folder's pages are
  // read (one of the first page, which moves the entries after it in the
  // listing): the window ends with every file once, the new ones among them
  // and the removed one gone.
  QStringList files;
  for (int i = 0; i < 700; ++i)
    files << QStringLiteral("Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
  openWindow(fixtureWith(files));
  calls.hold("page 200");
  model->go(folder("/Big"));
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  const std::int64_t before = center->revision();
  mock(R"({"cmd":"add_file","path":"Big/new1.txt","size":1})");
  mock(R"({"cmd":"remove_file","path":"Big/f0100.txt"})");
  mock(R"({"cmd":"add_file","path":"Big/new2.txt","size":1})");
  ASSERT_TRUE(waitUntil([&] { return center->revision() == before + 3; }));
  calls.release();
  ASSERT_TRUE(waitUntil(
      [&] { return !model->listing().loading() && model->listing().listedRevision() == center->revision(); }));
  settle();
  QStringList shown = namesOf((*model->rows().items()));
  EXPECT_EQ(shown.size(), 701);
  EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << "no row twice";
  EXPECT_TRUE(shown.contains("new1.txt"));
  EXPECT_TRUE(shown.contains("new2.txt"));
  EXPECT_FALSE(shown.contains("f0100.txt"));
  EXPECT_TRUE(shown.contains("f0200.txt"));
}

TEST_F(BrowserModelTest, RefreshReadsWhatTheViewShowsFromThePhone) {
  // The column view's ancestors and the folders a shortcut gathers from are
  // forgotten and read again; a plain reload reads what the core keeps.
  openWindow(fixtureWith(kLoadingFiles));
  const auto forgotten = [&] {
    std::vector<std::string> paths;
    for (const std::string &call : calls.seen())
      if (call.starts_with("forget "))
        paths.push_back(call.substr(7));
    return paths;
  };
  model->setViewMode(ViewMode::columns);
  model->go(folder("/DCIM/Camera"));
  settle();
  calls.forget();
  model->listing().reload();
  settle();
  EXPECT_TRUE(forgotten().empty());
  model->listing().refresh();
  settle();
  EXPECT_EQ(forgotten(), (std::vector<std::string>{"/", "/DCIM"})) << "the folder shown is read by its pages";
  ASSERT_EQ(model->columnListings().columns().size(), 3u);
  // The folder shown is the window's own items, which the column holds no
  // copy of while the window shows it.
  EXPECT_EQ(model->columnListings().columns()[2].owner, &model->rows());
  EXPECT_FALSE(model->rows().items()->empty());

  model->setViewMode(ViewMode::list);
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  calls.forget();
  model->listing().refresh();
  settle();
  const std::vector<std::string> walked = forgotten();
  EXPECT_NE(std::find(walked.begin(), walked.end(), "/DCIM"), walked.end());
  EXPECT_NE(std::find(walked.begin(), walked.end(), "/DCIM/Camera"), walked.end());
  EXPECT_EQ(namesOf((*model->rows().items())).size(), 2) << "the hidden photo stays out";
}

TEST_F(BrowserModelTest, TheColumnViewShowsTheFolderAndTwoAncestors) {
  const struct {
    QString path;
    std::vector<QString> columns;
  } chains[] = {
      {"/", {"/"}},
      {"/DCIM", {"/", "/DCIM"}},
      {"/DCIM/Camera/2024", {"/DCIM", "/DCIM/Camera", "/DCIM/Camera/2024"}},
      {"//DCIM//Camera/", {"/", "/DCIM", "/DCIM/Camera"}},
  };
  for (const auto &c : chains)
    EXPECT_EQ(ColumnListings::columnPaths(c.path), c.columns) << c.path.toStdString();

  openWindow(fixtureWith(kLoadingFiles));
  model->setViewMode(ViewMode::columns);
  model->go(folder("/DCIM/Camera"));
  settle();
  ASSERT_EQ(model->columnListings().columns().size(), 3u);
  EXPECT_EQ(model->columnListings().columns()[1].path, "/DCIM");
  EXPECT_EQ(namesOf(*model->columnListings().columns()[1].owner->items()), QStringList{"Camera"})
      << "hidden names left out";
  EXPECT_EQ(namesOf(*model->columnListings().columns()[1].owner->snapshot()), QStringList{"Camera"})
      << "its owner's rows are in when the columns are told";
  EXPECT_EQ(model->columnListings().columns()[2].owner, &model->rows()) << "the window's own items";
  EXPECT_FALSE(model->rows().items()->empty());

  // The folder shown is listed once: its column is the window's own
  // listing; only the ancestors are read for the columns. So too when the
  // view becomes the column view on a folder already listed; while the
  // folder is still being read, the columns read it themselves.
  const auto listedForColumns = [&] {
    std::vector<std::string> paths;
    for (const std::string &call : calls.seen())
      if (call.starts_with("list "))
        paths.push_back(call.substr(5));
    return paths;
  };
  const std::vector<std::string> ancestors{"/", "/DCIM"};
  calls.forget();
  model->listing().reload();
  settle();
  EXPECT_EQ(listedForColumns(), ancestors);
  EXPECT_EQ(model->columnListings().columns()[2].owner, &model->rows()) << "the window's own items, not copied";
  model->setViewMode(ViewMode::list);
  model->listing().reload();
  settle();
  EXPECT_TRUE(model->columnListings().columns().empty()) << "no column kept outside the column view";
  model->setViewMode(ViewMode::columns);
  calls.forget();
  finish(model->columnListings().loadColumns(center->phone()));
  EXPECT_EQ(listedForColumns(), ancestors);
  EXPECT_EQ(model->columnListings().columns()[2].owner, &model->rows());
  calls.hold("page 0");
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  calls.forget();
  finish(model->columnListings().loadColumns(center->phone()));
  EXPECT_EQ(listedForColumns(), (std::vector<std::string>{"/", "/DCIM", "/DCIM/Camera"}));
  EXPECT_EQ(namesOf(*model->columnListings().columns()[2].owner->items()), namesOf((*model->rows().items())));
  EXPECT_NE(model->columnListings().columns()[2].owner, &model->rows()) << "read by the columns themselves";
  calls.release();
  settle();

  // Columns read for a place the window has left never land.
  calls.hold("columns");
  model->listing().reload();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  model->go(Location::shortcut(Shortcut::documents));
  ASSERT_TRUE(waitUntil([&] { return !model->listing().loading(); }));
  EXPECT_TRUE(model->columnListings().columns().empty()) << "a shortcut has no columns";
  calls.release();
  settle();
  EXPECT_TRUE(model->columnListings().columns().empty());

  // A failed listing empties them.
  model->go(folder("/A"));
  settle();
  EXPECT_EQ(model->columnListings().columns().size(), 2u);
  calls.fail("columns", loadingError(8, "M"));
  finish(model->columnListings().loadColumns(center->phone()));
  EXPECT_TRUE(model->columnListings().columns().empty());
  EXPECT_EQ(model->listing().readError(), std::nullopt);
}
