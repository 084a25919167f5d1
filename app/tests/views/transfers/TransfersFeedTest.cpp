// The shared transfers feed reads the transfer center installed for the
// application, whichever it is, and follows the newest one installed.
#include "views/transfers/TransfersFeed.h"

#include "support/FakeTransferCenter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vantorell::testing {
namespace {

std::shared_ptr<TransferJob> feedJob(std::uint64_t id) {
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.coreId = id;
  fixed.direction = TransferJob::Direction::toComputer;
  fixed.noun = QStringLiteral("file");
  return std::make_shared<TransferJob>(std::move(fixed));
}

TEST(TransfersFeedTest, TheSharedFeedFollowsTheInstalledCenter) {
  for (const std::uint64_t id : {1u, 2u}) {
    SCOPED_TRACE(id);
    FakeTransferCenter center;
    TransfersFeed &feed = TransfersFeed::shared();
    QSignalSpy changed(&feed, &TransfersFeed::jobsChanged);
    center.setJobs({feedJob(id)});
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(feed.jobs().size(), 1u);
    EXPECT_EQ(feed.jobs().front()->id(), id);
    EXPECT_EQ(feed.job(id), center.list.front());
  }
  // With none installed, the stand-in lists nothing.
  EXPECT_TRUE(TransfersFeed::shared().jobs().empty());
}

} // namespace
} // namespace vantorell::testing
