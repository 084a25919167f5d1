// A transfer row's detail line: its secondary ink from the first state it
// shows, and the popover's height following a row that grows or shrinks.
#include "views/transfers/TransferRow.h"
#include "views/transfers/TransfersList.h"

#include "views/design/ElidedLabel.h"
#include "views/design/Theme.h"
#include "views/transfers/TransfersViewsSupport.h"

#include <QScrollArea>

#include <gtest/gtest.h>

namespace vantorell::testing {
namespace {

using DetailState = JobSnapshot::State;

// Follows a detail line from a single row up to the popover that holds it. The first test builds
// rows directly, so the state given to the constructor is the first one they show. The second
// hands a job to the feed, lets the list make the row, and then changes the job's snapshot: the
// row gains or loses its detail line, and the list resizes its scroll area to match. The event
// loop has to spin after each change before heights are read.
class TransferRowDetailTest : public BrowserModelTest {
protected:
  test::FakeReducedMotion still{true};
  RecordingTransfersFeed feed;
};

// Finds the label by its text, as the row is only asked for the string. The first match wins and
// null means that no label shows it. An empty detail would match an empty label, so the caller
// checks for that first.
ElidedLabel *transferRowDetail(TransferRow &row) {
  for (ElidedLabel *label : row.findChildren<ElidedLabel *>())
    if (label->text() == row.detailText())
      return label;
  return nullptr;
}

TEST_F(TransferRowDetailTest, TheDetailIsSecondaryFromTheFirstState) {
  startReady();
  const struct {
    const char *what;
    JobSpec spec;
  } cases[] = {
      {"paused", {.state = DetailState::paused, .filesDone = 1, .filesTotal = 4}},
      {"queued", {.state = DetailState::queued}},
  };
  for (const auto &c : cases) {
    TransferRow row(makeTransfersJob(1, c.spec), nullptr, *center, feed);
    ASSERT_FALSE(row.detailText().isEmpty()) << c.what;
    ElidedLabel *detail = transferRowDetail(row);
    ASSERT_TRUE(detail) << c.what;
    EXPECT_FALSE(row.detailProblem()) << c.what;
    EXPECT_EQ(detail->inkColor(), Theme::secondaryLabel(&row)) << c.what;
  }
}

TEST_F(TransferRowDetailTest, ThePopoverFollowsARowThatGrows) {
  startReady();
  auto job = makeTransfersJob(1, {.state = DetailState::running, .filesDone = 1, .filesTotal = 4});
  feed.add(job);
  TransfersList popover(nullptr, false, *center, feed);
  popover.resize(360, 500);
  popover.show();
  spin();
  ASSERT_EQ(popover.rows().size(), 1u);
  // A running row has no detail line, so the height taken next is that of the row without one.
  ASSERT_TRUE(popover.rows().front()->detailText().isEmpty());
  const int before = popover.scrollArea()->minimumHeight();

  // Starts from a copy of the current snapshot so that only the state differs; the file counts
  // stay as they were.
  JobSnapshot paused = job->snapshot();
  paused.state = DetailState::paused;
  job->setSnapshot(paused);
  spin();
  ASSERT_EQ(popover.rows().front()->detailText(), "Paused");
  EXPECT_GT(popover.scrollArea()->minimumHeight(), before);

  JobSnapshot running = job->snapshot();
  running.state = DetailState::running;
  job->setSnapshot(running);
  spin();
  // Compares for equality, so a row that shrinks must give back the whole height it had gained.
  EXPECT_EQ(popover.scrollArea()->minimumHeight(), before);
}

} // namespace
} // namespace vantorell::testing
