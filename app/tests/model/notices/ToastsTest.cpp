/*
 * Tests the list of posted notices, the timers that remove success notices, and the merging of
 * notices with job cards. A post puts a card at the front under an id made of "notice:" and its
 * key, and a success also starts a seven second wait on the clock. The fixture swaps in a
 * FakeClock, so time moves only when a test advances it, and posted Qt events must then be
 * delivered before the result is visible. The last test leaves the fixture and uses the shared
 * list instead.
 */
#include "model/notices/Toasts.h"

#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/TransferJobCards.h"

#include "support/FakeClock.h"
#include "support/FakeToasts.h"
#include "support/Wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace vantorell {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::waitUntil;

class ToastsTest : public ::testing::Test {
protected:
  ~ToastsTest() override {
    // Timers still waiting end with the list, before the clock goes.
    toasts.reset();
    // Destroying the list ends its waits, but the fake clock must see every sleeper leave before
    // it is destroyed itself. The events sent afterwards deliver what those endings posted.
    waitUntil([this] { return clock.sleepers() == 0; });
    QCoreApplication::sendPostedEvents();
  }

  QStringList ids() const {
    QStringList result;
    for (const ToastItem &item : toasts->notices())
      result.append(item.id);
    return result;
  }

  // Moves the clock on and lets the timers then due run.
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    QCoreApplication::sendPostedEvents();
  }

  // The clock is declared first so that it exists before the list is built and outlives it on
  // destruction.
  FakeClock clock;
  std::unique_ptr<Toasts> toasts = std::make_unique<Toasts>();
};

TEST_F(ToastsTest, APostedNoticeIsAPlainCardAtTheFront) {
  toasts->post("trash", "Deleted 3 files", ToastTone::failure, "a");
  toasts->post("exclamationmark.triangle.fill", "Couldn't delete", ToastTone::failure, "b");
  ASSERT_EQ(toasts->notices().size(), 2);
  ToastItem expected;
  expected.id = "notice:b";
  expected.symbol = "exclamationmark.triangle.fill";
  expected.title = "Couldn't delete";
  expected.tone = ToastTone::failure;
  expected.showTitle = "Show";
  // Comparing whole items also pins the fields left at their defaults, so a plain notice can't
  // gain a progress value or a reveal target unnoticed.
  EXPECT_EQ(toasts->notices().front(), expected);
  EXPECT_EQ(ids(), (QStringList{"notice:b", "notice:a"}));
}

TEST_F(ToastsTest, AKeyReplacesItsNoticeAndNoKeyNeverDoes) {
  toasts->post("arrow.down.circle", "Opening a.jpg", ToastTone::running, "open");
  toasts->post("arrow.down.circle", "Opening b.jpg", ToastTone::running, "open");
  ASSERT_EQ(toasts->notices().size(), 1);
  EXPECT_EQ(toasts->notices().front().title, "Opening b.jpg");

  toasts->post("trash", "Deleted", ToastTone::failure);
  toasts->post("trash", "Deleted", ToastTone::failure);
  ASSERT_EQ(toasts->notices().size(), 3);
  // Without a key each post gets an id of its own, so two identical notices stay side by side.
  // Both still carry the "notice:" prefix.
  EXPECT_NE(toasts->notices().at(0).id, toasts->notices().at(1).id);
  EXPECT_TRUE(toasts->notices().at(0).id.startsWith("notice:"));
  EXPECT_EQ(toasts->notices().at(2).id, "notice:open");
}

TEST_F(ToastsTest, ReplacingShowsTheRemovalAndTheInsertion) {
  toasts->post("a", "first", ToastTone::running, "open");
  // The spy is attached after the first post, so it counts only what the replacement does: one
  // signal for the removal and one for the insertion. The post under a new key then adds a single
  // signal, 3 in total.
  QSignalSpy changes(toasts.get(), &Toasts::noticesChanged);
  toasts->post("a", "second", ToastTone::running, "open");
  EXPECT_EQ(changes.count(), 2);
  toasts->post("a", "third", ToastTone::running, "other");
  EXPECT_EQ(changes.count(), 3) << "nothing to remove tells no one";
}

TEST_F(ToastsTest, ARevealingNoticeIsPostedOnce) {
  QSignalSpy changes(toasts.get(), &Toasts::noticesChanged);
  toasts->postRevealing("a", "clip.mp4 didn't open", ToastTone::failure, {QUrl::fromLocalFile("/tmp/clip.mp4")});
  // One signal means the card already carries its files and button text when it is inserted.
  // Posting it first and filling it in later would show up as a second change.
  EXPECT_EQ(changes.count(), 1);
  ASSERT_EQ(toasts->notices().size(), 1);
  EXPECT_TRUE(toasts->notices().at(0).canShow);
  EXPECT_EQ(toasts->notices().at(0).showTitle, "Show in File Manager");
  EXPECT_EQ(toasts->notices().at(0).reveal, QList<QUrl>{QUrl::fromLocalFile("/tmp/clip.mp4")});
}

TEST_F(ToastsTest, ASuccessNoticeGoesAfterSevenSeconds) {
  toasts->post("checkmark.circle.fill", "Done", ToastTone::success, "done");
  toasts->post("exclamationmark.triangle.fill", "Failed", ToastTone::failure, "failed");
  toasts->post("arrow.down.circle", "Opening", ToastTone::running, "open");
  // The notice must survive 6999ms and go with the next millisecond, which fixes the limit at
  // exactly 7 seconds.
  advance(6999ms);
  EXPECT_EQ(ids(), (QStringList{"notice:open", "notice:failed", "notice:done"}));
  advance(1ms);
  EXPECT_TRUE(waitUntil([this] { return toasts->notices().size() == 2; }));
  EXPECT_EQ(ids(), (QStringList{"notice:open", "notice:failed"}));
  advance(1h);
  EXPECT_EQ(ids(), (QStringList{"notice:open", "notice:failed"})) << "running and failure notices stay";
}

TEST_F(ToastsTest, TheFirstTimerOfAKeyRemovesALaterNoticeWithIt) {
  toasts->post("checkmark.circle.fill", "Copied 1 file", ToastTone::success, "copy");
  advance(5s);
  toasts->post("checkmark.circle.fill", "Copied 2 files", ToastTone::success, "copy");
  ASSERT_EQ(toasts->notices().size(), 1);
  // The first timer was set at 0s and the replacement posted at 5s. 5s + 1999ms is 6999ms, so the
  // next millisecond fires the first timer, and it removes the replacement after only 2s because
  // timers go by key.
  advance(1999ms);
  EXPECT_EQ(toasts->notices().size(), 1);
  advance(1ms);
  EXPECT_TRUE(waitUntil([this] { return toasts->notices().isEmpty(); }));
  EXPECT_EQ(clock.sleepers(), 1) << "the second timer still waits, and then finds nothing";
  // The second timer is due at 5s + 7s = 12s, which this step reaches exactly.
  advance(5s);
  EXPECT_TRUE(waitUntil([this] { return clock.sleepers() == 0; }));
  EXPECT_TRUE(toasts->notices().isEmpty());
}

TEST_F(ToastsTest, DismissAndRemoveTakeOnlyTheirNotices) {
  toasts->post("a", "one", ToastTone::failure, "one");
  toasts->post("a", "open", ToastTone::running, "open");
  toasts->post("a", "two", ToastTone::failure, "two");
  ToastItem jobCard;
  // The job card shares the part after the prefix with notice:open, so removal has to compare the
  // full id.
  jobCard.id = "job:open";

  QSignalSpy changes(toasts.get(), &Toasts::noticesChanged);
  toasts->remove(jobCard);
  toasts->dismiss("nothing");
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(ids(), (QStringList{"notice:two", "notice:open", "notice:one"}));

  toasts->dismiss("open");
  EXPECT_EQ(ids(), (QStringList{"notice:two", "notice:one"}));
  toasts->remove(toasts->notices().back());
  EXPECT_EQ(ids(), (QStringList{"notice:two"}));
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(ToastsTest, ATimerOutlivingItsListDoesNothing) {
  toasts->post("checkmark.circle.fill", "Done", ToastTone::success, "done");
  EXPECT_EQ(clock.sleepers(), 1);
  toasts.reset();
  // The sleeper is gone as soon as the list is destroyed. Delivering the remaining events then
  // checks that nothing left in the queue reaches for the destroyed list.
  EXPECT_EQ(clock.sleepers(), 0);
  QCoreApplication::sendPostedEvents();
}

// The stack is offered the notices, then the cards of the five newest jobs
// that are listed; hidden jobs get none.
TEST_F(ToastsTest, ItemsAreTheNoticesThenTheNewestListedJobs) {
  toasts->post("a", "one", ToastTone::failure, "one");
  std::vector<std::shared_ptr<TransferJob>> jobs;
  // Ids run from 8 down to 1, newest first, with 7 and 5 hidden. That leaves 8, 6, 4, 3, 2 and 1,
  // and the limit of five drops job 1. Hidden jobs are skipped before counting, otherwise only
  // three cards would remain.
  for (std::uint64_t id = 8; id >= 1; --id) {
    TransferJob::Fixed fixed;
    fixed.id = id;
    fixed.destinationLabel = "L";
    fixed.noun = "file";
    jobs.push_back(std::make_shared<TransferJob>(std::move(fixed)));
    jobs.back()->setHidden(id == 7 || id == 5);
  }
  const QList<ToastItem> items = toasts->items(jobs);
  QStringList itemIds;
  for (const ToastItem &item : items)
    itemIds.append(item.id);
  EXPECT_EQ(itemIds, (QStringList{"notice:one", "job:8", "job:6", "job:4", "job:3", "job:2"}));
  EXPECT_EQ(items[1], TransferJobCards::card(*jobs[0]));
  // The shared transfer center has no jobs here.
  EXPECT_EQ(toasts->items(), toasts->notices());
}

TEST(ToastsShared, ModelsPostIntoTheSharedListUnlessAFakeIsInstalled) {
  FakeClock clock;
  EXPECT_EQ(&ToastsInterface::shared(), &Toasts::shared());
  {
    testing::FakeToasts fake;
    ToastsInterface::shared().post("a", "to the fake", ToastTone::failure, "shared-test");
    EXPECT_EQ(fake.posted.size(), 1u);
  }
  // The fake has gone out of scope, so the same call now reaches the real list. That list outlives
  // the test, hence the dismiss at the end; the failure tone also means no timer is left behind.
  ToastsInterface::shared().post("a", "to the list", ToastTone::failure, "shared-test");
  ASSERT_FALSE(Toasts::shared().notices().isEmpty());
  EXPECT_EQ(Toasts::shared().notices().front().title, "to the list");
  Toasts::shared().dismiss("shared-test");
}

} // namespace
} // namespace vantorell
