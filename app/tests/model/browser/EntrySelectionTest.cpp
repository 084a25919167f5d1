// The selection follows the window's rows: whatever takes a row away (the
// phone, the window's own delete or move, a search's new results) takes its
// item out of the selection, while a row that comes, or that a query only
// hides, leaves the selection as it is.

#include "model/browser/EntrySelection.h"
#include "BrowserModelSupport.h"
#include "model/browser/EntryEdits.h"

#include <QSignalSpy>

using namespace vantorell;

namespace {

const QStringList kSelectionFiles{"Documents/keep.txt",  "Documents/by-phone.txt", "Documents/deleted.txt",
                                  "Documents/moved.txt", "Documents/other.txt",    "Documents/result.txt",
                                  "Pictures/landing.png"};

using SelectionTest = vantorell::testing::BrowserModelTest;

bool lists(const std::vector<Entry> &entries, const QString &name) {
  return std::any_of(entries.begin(), entries.end(), [&](const Entry &entry) { return entry.name == name; });
}

} // namespace

TEST_F(SelectionTest, AnItemWhoseRowGoesLeavesTheSelectionWhateverTookIt) {
  openWindow(fixtureWith(kSelectionFiles));
  model->go(Location::folder(firstStorage(), QStringLiteral("/Documents")));
  settle();
  const Entry keep = listed(QStringLiteral("keep.txt"));
  const struct {
    const char *road;
    QString gone;
    std::function<void(const Entry &gone)> take;
  } roads[] = {
      {"the phone removes it", QStringLiteral("by-phone.txt"),
       [&](const Entry &) { mock(R"({"cmd":"remove_file","path":"Documents/by-phone.txt"})"); }},
      {"the window deletes it", QStringLiteral("deleted.txt"),
       [&](const Entry &gone) { model->edits().delete_({gone}); }},
      {"the window moves it to another folder", QStringLiteral("moved.txt"),
       [&](const Entry &gone) { model->edits().move({gone}, firstStorage(), QStringLiteral("/Pictures"), false); }},
  };
  for (const auto &road : roads) {
    SCOPED_TRACE(road.road);
    const Entry gone = listed(road.gone);
    model->selection().setIds({keep.id(), gone.id()});
    road.take(gone);
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !lists((*model->rows().items()), road.gone); }));
    settle();
    EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{keep.id()}));
  }

  // The whole-phone search: a result of another folder that its new results
  // no longer hold.
  const Entry other = listed(QStringLiteral("other.txt"));
  Entry result = listed(QStringLiteral("result.txt"));
  result.path = QStringLiteral("/Pictures/result.txt");
  result.handle += 1000;
  model->search().setSearchWholePhone(true);
  model->arrangement().setQuery(QStringLiteral("t"));
  vantorell::testing::BrowserModelAccess::setWholeResults(*model, {other, result});
  settle();
  model->selection().setIds({other.id(), result.id()});
  vantorell::testing::BrowserModelAccess::setWholeResults(*model, {other});
  settle();
  EXPECT_EQ(model->selection().ids(), (QSet<std::uint64_t>{other.id()}));
}

TEST_F(SelectionTest, ARowThatComesOrThatAQueryHidesLeavesTheSelectionAlone) {
  openWindow(fixtureWith(kSelectionFiles));
  model->go(Location::folder(firstStorage(), QStringLiteral("/Documents")));
  settle();
  const QSet<std::uint64_t> selected{listed(QStringLiteral("keep.txt")).id(), listed(QStringLiteral("other.txt")).id()};
  model->selection().setIds(selected);
  QSignalSpy told(&model->selection(), &EntrySelection::selectionChanged);

  mock(R"({"cmd":"add_file","path":"Documents/new.txt","size":1})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return lists((*model->rows().items()), "new.txt"); }));
  settle();
  EXPECT_TRUE(lists(model->rows().entries(), "new.txt"));
  EXPECT_EQ(model->selection().ids(), selected);
  EXPECT_EQ(told.size(), 0);

  // A query hides "other.txt": it stays selected, and shows so again once
  // the query is cleared.
  model->arrangement().setQuery(QStringLiteral("keep"));
  settle();
  EXPECT_FALSE(lists(model->rows().entries(), "other.txt"));
  EXPECT_EQ(model->selection().ids(), selected);
  model->arrangement().setQuery(QString());
  settle();
  EXPECT_EQ(model->selection().ids(), selected);
  EXPECT_EQ(model->selection().selectedEntries().size(), 2u);

  // Hidden by a query and then taken away by the phone: it leaves the
  // selection once the folder is read whole again.
  model->arrangement().setQuery(QStringLiteral("keep"));
  settle();
  mock(R"({"cmd":"remove_file","path":"Documents/other.txt"})");
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !lists((*model->rows().items()), "other.txt"); }));
  model->listing().reload();
  settle();
  EXPECT_EQ(model->selection().ids(), QSet<std::uint64_t>{listed(QStringLiteral("keep.txt")).id()});
  model->arrangement().setQuery(QString());

  // Another location starts with nothing selected.
  model->go(Location::folder(firstStorage(), QStringLiteral("/Pictures")));
  settle();
  EXPECT_TRUE(model->selection().ids().isEmpty());
}
