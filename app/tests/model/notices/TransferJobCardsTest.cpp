// The notice cards of jobs.
#include "model/notices/TransferJobCards.h"

#include "model/jobs/TransferJobTexts.h"

#include "bridge/TransferReport.h"

#include "support/FakeClock.h"
#include "support/SnapshotJob.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vantorell {
namespace {

using CardsState = JobSnapshot::State;
using CardsDirection = TransferJob::Direction;

using testing::setSnapshot;
using testing::snapshotJob;

TEST(TransferJobCards, Cards) {
  testing::FakeClock clock;
  auto copy = snapshotJob(CardsDirection::toComputer);
  setSnapshot(*copy, CardsState::running, 4, 10);
  ToastItem item = TransferJobCards::card(*copy);
  // Four files are done, so the title names the fifth as the one in progress, while the percentage
  // counts finished work: 4 / 10 is 40 %.
  EXPECT_EQ(item.title, QStringLiteral("Copying 5 of 10 files to L · 40 %"));
  EXPECT_EQ(item.progress, 0.4);
  EXPECT_EQ(item.symbol, QStringLiteral("arrow.down.to.line"));
  // The last two numbers now decide the percentage instead of 4 of 10. 999 / 1000 is 99.9 %, and
  // the card cuts it down to 99, so a copy that isn't done doesn't read as 100 %.
  setSnapshot(*copy, CardsState::running, 4, 10, nullptr, 999, 1000);
  EXPECT_TRUE(TransferJobCards::card(*copy).title.endsWith(QStringLiteral(" · 99 %")));

  // A copy waiting its turn says so, as its row does, with nothing to count
  // or pause yet.
  for (const auto &[direction, lane, waiting] :
       {std::tuple{CardsDirection::toComputer, TransferJob::Lane::down, "Waiting for the copy above"},
        std::tuple{CardsDirection::toPhone, TransferJob::Lane::up, "Waiting for the copy to the phone above"}}) {
    auto queued = snapshotJob(direction, 2, lane);
    setSnapshot(*queued, CardsState::queued, 0, 0);
    item = TransferJobCards::card(*queued);
    EXPECT_EQ(item.title, TransferJobTexts::title(*queued));
    EXPECT_EQ(item.detail, QString::fromUtf8(waiting));
    // The card must take its wording from TransferJobTexts, so that it and the row can't drift
    // apart.
    EXPECT_EQ(item.detail, TransferJobTexts::detail(*queued));
    EXPECT_FALSE(item.title.contains(QStringLiteral(" of "))) << item.title.toStdString();
    EXPECT_FALSE(item.canPause);
    EXPECT_TRUE(item.canCancel);
    EXPECT_EQ(item.progress, std::nullopt);
    EXPECT_EQ(item.tone, ToastTone::running);
  }

  // A copy of one empty folder copied nothing and says why.
  auto empty = snapshotJob(CardsDirection::toComputer);
  // This job is built by hand because its request must name a single folder. With that one path
  // and a report that lists neither files nor failures, the card can explain why nothing was
  // copied.
  TransferJob::Fixed fixed;
  fixed.id = 3;
  fixed.direction = CardsDirection::toComputer;
  fixed.destinationLabel = QStringLiteral("L");
  fixed.noun = QStringLiteral("file");
  DownloadRequest request;
  request.storageId = 65537;
  request.paths = {"/Empty"};
  fixed.request = request;
  empty = std::make_shared<TransferJob>(std::move(fixed));
  setSnapshot(*empty, CardsState::completed, 0, 0, Json{{"files", Json::array()}, {"failed", Json::array()}});
  item = TransferJobCards::card(*empty);
  EXPECT_EQ(item.title, QStringLiteral("Nothing copied to L"));
  EXPECT_EQ(item.detail, QStringLiteral("The folder was empty"));
  EXPECT_EQ(item.symbol, QStringLiteral("info.circle"));
  // The completed state alone doesn't earn the success tone; something has to have been copied.
  EXPECT_NE(item.tone, ToastTone::success);

  auto backup = snapshotJob(CardsDirection::backup);
  // The phase isn't a parameter of setSnapshot, so the snapshot is copied out, changed and set
  // back. While scanning, filesTotal is the number checked so far, which the title prints with a
  // thousands separator as 1,234.
  JobSnapshot scanning = backup->snapshot();
  scanning.state = CardsState::running;
  scanning.progress.filesTotal = 1234;
  scanning.progress.phase = QStringLiteral("scanning");
  backup->setSnapshot(scanning);
  item = TransferJobCards::card(*backup);
  EXPECT_EQ(item.title, QStringLiteral("Looking for new files on Pixel… 1,234 checked"));
  EXPECT_TRUE(item.canCancel);
  EXPECT_FALSE(item.canPause);

  auto waiting = snapshotJob(CardsDirection::backup);
  setSnapshot(*waiting, CardsState::failed, 1, 2);
  // The waiting mark outweighs the failed state underneath it: the backup can still be cancelled,
  // and there is nothing to show yet.
  waiting->setWaiting(TransferJob::Waiting::unplugged);
  item = TransferJobCards::card(*waiting);
  EXPECT_TRUE(item.canCancel);
  EXPECT_FALSE(item.canShow);

  auto cancelled = snapshotJob(CardsDirection::toComputer);
  setSnapshot(*cancelled, CardsState::cancelled, 0, 1);
  item = TransferJobCards::card(*cancelled);
  // A cancelled copy keeps the success tone and is told apart by its symbol. The backup below,
  // stopped at 0 of 12, must not have that tone.
  EXPECT_EQ(item.tone, ToastTone::success);
  EXPECT_EQ(item.symbol, QStringLiteral("xmark.circle"));
  // A backup stopped before it copied anything shows no success and says so.
  auto stoppedBackup = snapshotJob(CardsDirection::backup);
  setSnapshot(*stoppedBackup, CardsState::cancelled, 0, 12);
  item = TransferJobCards::card(*stoppedBackup);
  EXPECT_NE(item.tone, ToastTone::success);
  ASSERT_TRUE(item.detail);
  EXPECT_TRUE(item.detail->startsWith(QStringLiteral("Nothing was copied to "))) << item.detail->toStdString();

  std::vector<std::shared_ptr<TransferJob>> jobs;
  // Job 6 is hidden, so the five cards are 7, 5, 4, 3 and 2, and job 1 falls off the end.
  for (std::uint64_t id = 7; id >= 1; --id) {
    jobs.push_back(snapshotJob(CardsDirection::toComputer, id));
    if (id == 6)
      jobs.back()->setHidden(true);
  }
  const auto cards = TransferJobCards::cards(jobs);
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards.front().id, QStringLiteral("job:7"));
  EXPECT_EQ(cards.back().id, QStringLiteral("job:2"));
}

// A copy or an import that deleted its files from the phone says so on its
// card, which a screen reader hears as it ends, not only in Transfers.
TEST(TransferJobCards, AnEndThatDeletedFromThePhoneSaysSo) {
  testing::FakeClock clock;
  // Builds one entry of the report's file list. The outcome is "copied" throughout, so only the
  // removed flag can change the card's text.
  const auto file = [](int n, bool removed) {
    return Json{{"source", "/DCIM/IMG_" + std::to_string(n) + ".jpg"},
                {"destination", "/tmp/IMG_" + std::to_string(n) + ".jpg"},
                {"bytes", 10},
                {"outcome", "copied"},
                {"removed", removed}};
  };
  struct Case {
    const char *what;
    CardsDirection direction;
    bool removed;
  };
  // The third case is the counterpart of the first: the same direction with the files kept, which
  // shows that the wording follows the flag and not the kind of job.
  for (const Case &c : {Case{"import", CardsDirection::importNew, true}, Case{"copy", CardsDirection::toComputer, true},
                        Case{"import that kept them", CardsDirection::importNew, false}}) {
    SCOPED_TRACE(c.what);
    auto job = snapshotJob(c.direction);
    setSnapshot(*job, CardsState::completed, 2, 2,
                Json{{"files", Json::array({file(1, c.removed), file(2, c.removed)})}, {"failed", Json::array()}});
    const ToastItem item = TransferJobCards::card(*job);
    EXPECT_EQ(item.tone, ToastTone::success);
    if (c.removed) {
      ASSERT_TRUE(item.detail);
      EXPECT_TRUE(item.detail->contains(QStringLiteral("2 removed from the phone"))) << item.detail->toStdString();
    } else {
      // The detail may be absent here, which the condition allows for. The message reads it only
      // when the expectation fails, and that can happen only if a detail is set.
      EXPECT_FALSE(item.detail && item.detail->contains(QStringLiteral("removed"))) << item.detail->toStdString();
    }
  }
}

} // namespace
} // namespace vantorell
