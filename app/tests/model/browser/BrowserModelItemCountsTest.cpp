// Folder item counts follow what the window itself changes on the phone.

#include "BrowserModelSupport.h"
#include "model/browser/EntryEdits.h"

#include "bridge/PhoneDevice.h"
#include "model/media/MediaFacts.h"
#include "model/phone/ConnectedPhone.h"

using namespace vantorell;
using vantorell::testing::BrowserModelTest;

namespace {

// Adds a MediaFacts to the browser fixture, along with helpers that wait for its background
// answers and read entries straight from the phone.
class BrowserItemCountsTest : public BrowserModelTest {
protected:
  // The order matters: pending answers are let in first, then the facts made from center are
  // destroyed, and the base fixture cleans up last.
  void TearDown() override {
    settleFacts();
    facts.reset();
    BrowserModelTest::TearDown();
  }
  // Waiting for the pool and running settle alternate because handling one answer can start more
  // background work. The ten rounds are a limit, not a condition.
  static void settleFacts() {
    for (int round = 0; round < 10; ++round) {
      PhoneIO::factsPool()->waitForDone();
      settle();
    }
  }
  Entry listed(const QString &folder, const QString &name) const {
    for (const Entry &entry : center->phone()->device->list(firstStorage(), folder))
      if (entry.name == name)
        return entry;
    ADD_FAILURE() << "not on the phone: " << (folder + u'/' + name).toStdString();
    return {};
  }
  // The folder's count as a view reads it: asked, then answered.
  std::optional<std::int64_t> countOf(const Entry &folder) {
    // Asking for an unknown count also starts the request, so the second read after settling finds
    // the answer.
    if (const std::optional<std::int64_t> known = facts->count(folder))
      return known;
    settleFacts();
    return facts->count(folder);
  }

  std::unique_ptr<MediaFacts> facts;
};

} // namespace

// After the window's own delete, move, copy, rename and new folder, a folder's
// count is asked of the phone again, as after the phone's own changes.
TEST_F(BrowserItemCountsTest, CountsFollowTheWindowsOwnChanges) {
  openWindow(
      fixtureWith({"Documents/Box/a.txt", "Documents/Box/b.txt", "Documents/Box/c.txt", "Documents/Other/x.txt"}));
  facts = std::make_unique<MediaFacts>(*center);
  model->go(folder("/Documents/Box"));
  settle();
  const Entry box = listed("/Documents", "Box");
  const Entry other = listed("/Documents", "Other");
  // Both counts have to be known before the first edit, or the later check that a count was
  // dropped would pass without proving anything.
  ASSERT_EQ(countOf(box), 3);
  ASSERT_EQ(countOf(other), 1);

  // The steps build on each other. Box goes from 3 to 2 by the delete, to 1 by the move, back to 2
  // by the copy and to 3 by the new folder, which counts as an item; the rename leaves it at 3.
  const struct {
    const char *what;
    std::function<void()> edit;
    std::int64_t box;
    std::int64_t other;
  } steps[] = {
      {"delete", [&] { model->edits().delete_({listed("/Documents/Box", "a.txt")}); }, 2, 1},
      {"move",
       [&] { model->edits().move({listed("/Documents/Box", "b.txt")}, firstStorage(), "/Documents/Other", false); }, 1,
       2},
      {"copy",
       [&] { model->edits().move({listed("/Documents/Other", "x.txt")}, firstStorage(), "/Documents/Box", true); }, 2,
       2},
      {"new folder", [&] { model->edits().newFolder(); }, 3, 2},
      {"rename", [&] { model->edits().rename(listed("/Documents/Box", "c.txt"), QStringLiteral("d.txt")); }, 3, 2},
  };
  for (const auto &step : steps) {
    step.edit();
    settle();
    // Read before countOf, which would wait for the new answer and hide whether the old count had
    // been dropped.
    EXPECT_EQ(facts->count(box), std::nullopt) << step.what << ": the count is asked again";
    EXPECT_EQ(countOf(box), step.box) << step.what;
    EXPECT_EQ(countOf(other), step.other) << step.what;
  }
}
