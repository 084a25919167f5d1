// Spring-loaded folders: a drag resting 0.8 s on a folder opens it, on Back
// goes back; moving on restarts or stops the wait.

#include "model/browser/BrowserModelSupport.h"

#include "views/files/SpringLoader.h"

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

// Drives a SpringLoader by hand on a test clock, so no test sits through real time. A test calls
// hover or hoverBack, moves the clock with wait, then reads the loader's target for what is
// pending and the model's location for what opened. SetUp leaves the model at the root, so a
// location still at "/" shows that no wait ran out.
class SpringLoaderTest : public vantorell::testing::BrowserModelTest {
protected:
  void SetUp() override {
    openWindow(fixtureWith({"DCIM/Camera/a.jpg", "Pictures/b.png", "notes.txt"}));
    ASSERT_EQ(model->location(), folder("/"));
  }
  // The clock moves first so that a due wait fires; settling afterwards lets the folder change
  // finish before the location is read.
  void wait(std::chrono::milliseconds span) {
    clock.advance(span);
    settle();
  }

  SpringLoader loader;
};

TEST_F(SpringLoaderTest, OpensAFolderAfterTheDragRestsOnItLongEnough) {
  const Entry dcim = listed("DCIM");
  const Entry pictures = listed("Pictures");

  // 0.7 s on DCIM, then Pictures: neither opens before 0.8 s on Pictures.
  loader.hover(dcim, *model);
  wait(700ms);
  loader.hover(pictures, *model);
  EXPECT_EQ(loader.target(), pictures.id());
  // Had the 700 ms on DCIM counted, Pictures would open 100 ms into this wait.
  wait(700ms);
  EXPECT_EQ(model->location(), folder("/"));
  wait(99ms);
  EXPECT_EQ(model->location(), folder("/"));
  wait(1ms);
  EXPECT_EQ(model->location(), folder("/Pictures"));
  EXPECT_FALSE(loader.target());
  // Back returns to where the drag started.
  EXPECT_EQ(model->backList(), std::vector<Location>{folder("/")});
}

TEST_F(SpringLoaderTest, HoveringTheSameFolderKeepsItsTimer) {
  const Entry dcim = listed("DCIM");
  loader.hover(dcim, *model);
  wait(500ms);
  loader.hover(dcim, *model);
  // 500 + 300 reaches 800 ms only if the second hover did not restart the wait.
  wait(300ms);
  EXPECT_EQ(model->location(), folder("/DCIM"));
}

TEST_F(SpringLoaderTest, AFileOrNoEntryStopsTheWait) {
  const Entry dcim = listed("DCIM");
  for (const std::optional<Entry> &next : {std::optional<Entry>(listed("notes.txt")), std::optional<Entry>()}) {
    loader.hover(dcim, *model);
    wait(400ms);
    loader.hover(next, *model);
    EXPECT_FALSE(loader.target());
    // 1400 ms after the hover on DCIM, well past its 800 ms.
    wait(1000ms);
    EXPECT_EQ(model->location(), folder("/"));
  }
  // Nothing pending and no entry: nothing happens.
  loader.hover(std::nullopt, *model);
  EXPECT_FALSE(loader.target());

  loader.hover(dcim, *model);
  loader.cancel();
  wait(1000ms);
  EXPECT_EQ(model->location(), folder("/"));
}

TEST_F(SpringLoaderTest, BackGoesBackOnlyWithHistory) {
  // With an empty back list there is nowhere to go, so no target is set.
  loader.hoverBack(true, *model);
  EXPECT_FALSE(loader.target());
  wait(1000ms);
  EXPECT_EQ(model->location(), folder("/"));

  model->go(folder("/DCIM"));
  settle();
  loader.hoverBack(true, *model);
  EXPECT_EQ(loader.target(), SpringLoader::kBackMarker);
  wait(500ms);
  loader.hoverBack(false, *model);
  EXPECT_FALSE(loader.target());
  wait(1000ms);
  EXPECT_EQ(model->location(), folder("/DCIM"));

  loader.hoverBack(true, *model);
  wait(800ms);
  EXPECT_EQ(model->location(), folder("/"));
  EXPECT_FALSE(loader.target());
}

TEST_F(SpringLoaderTest, AClosedWindowIsLeftAlone) {
  const Entry dcim = listed("DCIM");
  {
    // Destroyed at the closing brace with the wait still pending, while the loader lives on.
    BrowserModel closing(*center);
    loader.hover(dcim, closing);
  }
  wait(1000ms);
  EXPECT_FALSE(loader.target());
  EXPECT_EQ(model->location(), folder("/"));
}

} // namespace
