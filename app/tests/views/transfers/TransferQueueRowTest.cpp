// Pause and Resume of a row reach the lane's core queue: a slowed simulated
// phone keeps a copy running long enough to pause it and resume it.
#include "views/transfers/TransferRow.h"

#include "bridge/PhoneManager.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/TransferCenter.h"
#include "views/transfers/TransfersFeed.h"

#include "views/transfers/TransfersViewsSupport.h"

#include "support/FakeNotifications.h"
#include "support/FakeTaskbarSink.h"
#include "support/Wait.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

// Runs one real copy job from a mock phone and steers it only by what the row offers. A click goes
// from the row through the feed to the center's lane queue, the queue changes the job, and the
// job's new state changes the row's buttons. That round trip takes time, so each click is followed
// by a wait for its effect before the next step. The phone has to be attached before the copy is
// asked for, and is detached at the end to show that the feed then has nothing to act on.
class TransferQueueRowTest : public PhoneCenterTest {
protected:
  // The file is thirty times the speed figure, so the copy is still under way when Pause and then
  // Resume are clicked.
  static inline const char *const kSlowFixture =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","speed":100000,)"
      R"("files":[{"path":"DCIM/big.jpg","size":3000000}]})";

  // Runs while the fixture's members still exist, so the lane is let go before the center and the
  // folder are destroyed. The test detaches by itself at its end, but a failed ASSERT returns
  // early and leaves it to this.
  void TearDown() override {
    transfers.detach(QStringLiteral("mock-1"));
    vantorell::testing::settle();
    PhoneCenterTest::TearDown();
  }

  test::FakeReducedMotion still{true};
  FakeTaskbarSink taskbar;
  FakeNotifications notifications;
  QTemporaryDir into;
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QString::fromUtf8(kSlowFixture));
  TransferCenter transfers;
};

TEST_F(TransferQueueRowTest, PauseAndResumeReachTheLaneQueue) {
  auto device = manager->open(QStringLiteral("mock-1"));
  auto phone = std::make_shared<ConnectedPhone>(QStringLiteral("mock-1"), device, device->details(), device->storages(),
                                                std::nullopt);
  transfers.attach(phone);
  CenterTransfersFeed feed(transfers);
  Entry big;
  big.storageId = phone->storages.front().id;
  big.path = QStringLiteral("/DCIM/big.jpg");
  big.name = QStringLiteral("big.jpg");
  big.kind = QStringLiteral("image");
  const auto job = transfers.copyToComputer({.items = {big}, .into = QUrl::fromLocalFile(into.path())});
  ASSERT_TRUE(job);
  TransferRow row(job, nullptr, *center, feed);
  // A queued job offers Cancel alone; Pause appears once the lane has started the copy.
  ASSERT_TRUE(waitUntil([&] { return row.button(QStringLiteral("Pause")) != nullptr; }));
  row.button(QStringLiteral("Pause"))->click();
  ASSERT_TRUE(waitUntil([&] { return row.button(QStringLiteral("Resume")) != nullptr; }));
  EXPECT_EQ(job->snapshot().state, JobSnapshot::State::paused);
  EXPECT_TRUE(row.factsText().isEmpty() || !row.factsText().contains(QStringLiteral("/s")));
  row.button(QStringLiteral("Resume"))->click();
  ASSERT_TRUE(waitUntil([&] { return row.button(QStringLiteral("Resume")) == nullptr; }));
  row.button(QStringLiteral("Cancel"))->click();
  ASSERT_TRUE(waitUntil([&] { return !job->running(); }));

  // With the lanes let go, Pause does nothing.
  transfers.detach(QStringLiteral("mock-1"));
  // Calls the feed directly, since the cancelled row no longer has a Pause button to click.
  feed.pauseOrResume(*job, true);
  EXPECT_FALSE(job->running());
}

} // namespace
} // namespace vantorell::testing
