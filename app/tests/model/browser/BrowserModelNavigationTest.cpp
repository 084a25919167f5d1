// Going places: history, going up, the photos sort rule, the visible entries.

#include "BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

using namespace vantorell;
using vantorell::testing::BrowserModelTest;

namespace {

// Drives one window's model over the simulated phone and checks where it lands, what the back and
// forward lists hold, which sort and photo filter apply and which entries stay visible. Listings
// are read on a pool thread, so settle() stands between a move and a look at the rows or the
// selection it leads to. The step tables run in order on a single model: a row starts from the
// state the row before it left, and moving or removing one changes what the later rows must
// expect.
const QStringList kNavigationFiles{"A/x.txt",      "B/x.txt",         "C/x.txt",     "DCIM/Camera/IMG_0001.jpg",
                                   "Cats/Cat.jpg", "Cats/Bobcat.png", "Cats/dog.jpg"};

} // namespace

TEST_F(BrowserModelTest, AReadyPhoneSendsTheWindowToItsFirstRoot) {
  openWindow(fixtureWith(kNavigationFiles));
  ASSERT_TRUE(model->location());
  EXPECT_EQ(*model->location(), folder("/"));
  EXPECT_TRUE(listsAll(model->rows().entries(), {"A", "B", "C", "Cats", "DCIM"}));
  EXPECT_FALSE(model->listing().loading());
  EXPECT_FALSE(model->listing().firstLoad());
  EXPECT_EQ(model->listing().listedRevision(), center->revision());
  EXPECT_EQ(model->listing().listedPhone(), center->phone());
  // Landing on the root by itself is not a visit, so there is nothing to go back to.
  EXPECT_TRUE(model->backList().empty());

  // A window at a storage the phone does not have starts over at its root.
  model->go(folder("/A"));
  settle();
  ASSERT_EQ(model->backList().size(), 1u);
  // setLocation() puts the window there directly, without a visit. After phoneChanged() the one
  // back entry, made by going to /A, must be gone too.
  model->setLocation(Location::folder(0x77, "/Elsewhere"));
  model->listing().phoneChanged();
  settle();
  EXPECT_EQ(*model->location(), folder("/"));
  EXPECT_TRUE(model->backList().empty());
  EXPECT_TRUE(model->forwardList().empty());
}

TEST_F(BrowserModelTest, HistoryMovesBackForwardAndUp) {
  openWindow(fixtureWith(kNavigationFiles));
  const auto at = [&](const char *path) { return folder(QString::fromUtf8(path)); };
  // Both lists have the nearest place at the end. After A, B, C and two steps back, forward is {C,
  // B}: going forward takes B from the end and leaves {C}.
  const struct {
    const char *what;
    std::function<void()> act;
    Location location;
    std::vector<Location> back;
    std::vector<Location> forward;
  } steps[] = {
      {"go A", [&] { model->go(at("/A")); }, at("/A"), {at("/")}, {}},
      {"go B", [&] { model->go(at("/B")); }, at("/B"), {at("/"), at("/A")}, {}},
      {"go C", [&] { model->go(at("/C")); }, at("/C"), {at("/"), at("/A"), at("/B")}, {}},
      {"back", [&] { model->goBack(); }, at("/B"), {at("/"), at("/A")}, {at("/C")}},
      {"back again", [&] { model->goBack(); }, at("/A"), {at("/")}, {at("/C"), at("/B")}},
      {"forward", [&] { model->goForward(); }, at("/B"), {at("/"), at("/A")}, {at("/C")}},
      {"a new place empties forward",
       [&] { model->go(at("/DCIM/Camera")); },
       at("/DCIM/Camera"),
       {at("/"), at("/A"), at("/B")},
       {}},
      {"up", [&] { model->goUp(); }, at("/DCIM"), {at("/"), at("/A"), at("/B"), at("/DCIM/Camera")}, {}},
      {"up to the root",
       [&] { model->goUp(); },
       at("/"),
       {at("/"), at("/A"), at("/B"), at("/DCIM/Camera"), at("/DCIM")},
       {}},
      {"nothing above the root",
       [&] { model->goUp(); },
       at("/"),
       {at("/"), at("/A"), at("/B"), at("/DCIM/Camera"), at("/DCIM")},
       {}},
      {"the current place again",
       [&] { model->go(at("/")); },
       at("/"),
       {at("/"), at("/A"), at("/B"), at("/DCIM/Camera"), at("/DCIM")},
       {}},
  };
  // Going up counts as a visit: from /DCIM/Camera to /DCIM it adds /DCIM/Camera to the back list.
  // Going up at the root, or going to the place already shown, adds nothing, which is why the last
  // three rows expect the same lists.
  for (const auto &step : steps) {
    step.act();
    settle();
    ASSERT_TRUE(model->location()) << step.what;
    EXPECT_EQ(*model->location(), step.location) << step.what;
    EXPECT_EQ(model->backList(), step.back) << step.what;
    EXPECT_EQ(model->forwardList(), step.forward) << step.what;
    EXPECT_FALSE(model->listing().loading()) << step.what;
  }
  ASSERT_TRUE(center->lastFolder());
  EXPECT_EQ(center->lastFolder()->path, "/") << "going up goes there";
  // The window ends at the root while the last folder is still /A. The two differ on purpose, so
  // that a goBack() that recorded its target would show.
  model->go(at("/A"));
  model->goBack();
  settle();
  EXPECT_EQ(center->lastFolder()->path, "/A") << "going back records nothing";

  model->go(Location::shortcut(Shortcut::downloads));
  settle();
  const std::size_t back = model->backList().size();
  model->goUp();
  EXPECT_EQ(model->backList().size(), back) << "nothing above a shortcut";
}

// Up a level, the folder left is selected (the views make it the current
// row) once listed, as long as nothing else was selected first.
TEST_F(BrowserModelTest, GoingUpSelectsTheFolderLeft) {
  openWindow(fixtureWith(kNavigationFiles));
  // Looks through the folder listed right now and gives 0 for a name that is not there. The checks
  // against 0 keep a missing name from passing as an id.
  const auto idOf = [this](const QString &name) {
    for (const Entry &entry : (*model->rows().items()))
      if (entry.name == name)
        return entry.id();
    return std::uint64_t{0};
  };
  // Read here, while the root is listed, because idOf() cannot find A once the window is in
  // another folder.
  const std::uint64_t a = idOf("A");
  ASSERT_NE(a, 0u);
  model->go(folder("/DCIM/Camera"));
  settle();
  model->goUp();
  settle();
  EXPECT_EQ(*model->location(), folder("/DCIM"));
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{idOf("Camera")}));
  model->goUp();
  settle();
  EXPECT_EQ(*model->location(), folder("/"));
  ASSERT_NE(idOf("DCIM"), 0u);
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{idOf("DCIM")}));

  // Chosen before the listing came: the choice stays.
  model->go(folder("/Cats"));
  settle();
  model->goUp();
  // Set between goUp() and settle(), before the root's listing has been taken in. Otherwise the
  // selection would become Cats, the folder just left.
  model->selection().setIds({a});
  settle();
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{a}));
}

TEST_F(BrowserModelTest, GoingToTheCurrentPlaceEndsSearchAndRenameOnly) {
  openWindow(fixtureWith(kNavigationFiles));
  const Entry first = (*model->rows().items()).front();
  model->selection().setIds({first.id()});
  model->arrangement().setQuery("A");
  model->search().searchWhole(true);
  // Set a second time, so that this selection stands whatever the new query and scope did to the
  // first one.
  model->selection().setIds({first.id()});
  model->edits().setRenaming(first.id());
  settle();
  // Drops the reads made so far, so that the count at the end sees just those that go() causes.
  calls.forget();
  model->go(folder("/"));
  settle();
  EXPECT_FALSE(model->search().searchWholePhone());
  EXPECT_EQ(model->edits().renaming(), std::nullopt);
  EXPECT_EQ(model->arrangement().query(), "A");
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{first.id()}));
  EXPECT_EQ(calls.count("page 0"), 0) << "nothing is read again";
}

TEST_F(BrowserModelTest, ThePhotosShortcutSortsNewestFirst) {
  openWindow(fixtureWith(kNavigationFiles));
  // The rule looks at the sort, not at the place being left: going from /B to /C with newest first
  // set by hand also returns to name, ascending, though neither is the photos shortcut. Largest
  // first is carried along. Entering the photos with go() sets newest first, while entering them
  // with goBack() or goForward() leaves the sort as it was.
  const struct {
    const char *what;
    std::function<void()> act;
    SortKey key;
    bool ascending;
  } steps[] = {
      {"photos", [&] { model->go(Location::shortcut(Shortcut::photos)); }, SortKey::modified, false},
      {"a folder after the photos", [&] { model->go(folder("/A")); }, SortKey::name, true},
      {"back into the photos keeps the sort", [&] { model->goBack(); }, SortKey::name, true},
      {"photos again",
       [&] {
         model->go(folder("/A"), true);
         model->go(Location::shortcut(Shortcut::photos), true);
       },
       SortKey::modified, false},
      {"back out of the photos returns to name", [&] { model->goBack(); }, SortKey::name, true},
      {"forward into the photos keeps the sort", [&] { model->goForward(); }, SortKey::name, true},
      {"newest first in a folder",
       [&] {
         model->go(folder("/B"));
         model->arrangement().setSortKey(SortKey::modified);
         model->arrangement().setAscending(false);
         model->go(folder("/C"));
       },
       SortKey::name, true},
      {"largest first stays",
       [&] {
         model->arrangement().setSortKey(SortKey::size);
         model->arrangement().setAscending(false);
         model->go(folder("/A"));
       },
       SortKey::size, false},
  };
  for (const auto &step : steps) {
    step.act();
    settle();
    EXPECT_EQ(model->arrangement().sortKey(), step.key) << step.what;
    EXPECT_EQ(model->arrangement().ascending(), step.ascending) << step.what;
  }

  model->go(Location::shortcut(Shortcut::photos));
  model->arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_);
  // A visit with go() puts the filter back to all.
  model->go(folder("/A"));
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::all);
  // Back in the photos the filter is set again, then the window goes forward to /A and back.
  // Neither history move resets it, unlike the go() above.
  model->goBack();
  model->arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_);
  model->goForward();
  model->goBack();
  settle();
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::new_) << "going back keeps the filter";
}

TEST_F(BrowserModelTest, TheQueryFiltersTheFolderWithoutAskingThePhone) {
  openWindow(fixtureWith(kNavigationFiles));
  model->go(folder("/Cats"));
  settle();
  calls.forget();
  // The query is trimmed and matched anywhere in the name, ignoring case: "cat" finds Bobcat.png
  // and Cat.jpg but not dog.jpg. One made of spaces counts as empty and shows all three files.
  model->arrangement().setQuery(QStringLiteral("  cat\t"));
  settle();
  EXPECT_EQ(namesOf(model->rows().entries()), (QStringList{"Bobcat.png", "Cat.jpg"}));
  model->arrangement().setQuery(QStringLiteral("   "));
  settle();
  EXPECT_EQ(model->rows().entries().size(), 3u);
  // Nothing was called since forget(), so both queries were answered from the listing already
  // held.
  EXPECT_TRUE(calls.seen().empty());

  // Selected items hidden by the query stay selected.
  const QSet<std::uint64_t> all{(*model->rows().items())[0].id(), (*model->rows().items())[1].id(),
                                (*model->rows().items())[2].id()};
  model->selection().setIds(all);
  model->arrangement().setQuery("dog");
  settle();
  // selectedEntries() gives the selected entries that are visible, here one of three, while ids()
  // keeps the hidden ones as well.
  EXPECT_EQ(namesOf(model->selection().selectedEntries()), QStringList{"dog.jpg"});
  EXPECT_EQ(model->selection().ids(), all);

  // In whole-phone scope with an empty query the window lists its folder.
  model->arrangement().setQuery(QString());
  model->search().searchWhole(true);
  settle();
  EXPECT_EQ(model->rows().entries().size(), 3u);
  // The scope alone does not make a search; it also takes a query that is not empty.
  EXPECT_FALSE(model->search().isWholePhoneSearch());
}

TEST_F(BrowserModelTest, TheTileSizeIsKeptAsGivenAndSavedBounded) {
  openWindow();
  EXPECT_EQ(model->tileSize(), 112);
  model->setTileSize(216);
  EXPECT_EQ(model->tileSize(), 216);
  // The model keeps 216 for this window, but the saved size stops at 200, so a second model made
  // on the same center starts with 200.
  EXPECT_EQ(Prefs::tileSize(), 200);
  EXPECT_EQ(BrowserModel(*center).tileSize(), 200);
  model->setViewMode(ViewMode::list);
  EXPECT_EQ(Prefs::viewMode(), ViewMode::list);
  EXPECT_EQ(BrowserModel(*center).viewMode(), ViewMode::list);
}
