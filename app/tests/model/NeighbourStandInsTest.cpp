/*
 * Checks what the shared dialogs and transfer center answer when none has been put in place, and
 * that fakes take over for as long as they exist. Without them a copy gives a null job, an alert
 * the default answer and an open panel no files, so callers must handle each of these.
 */
#include "model/Dialogs.h"
#include "model/jobs/TransferCenterInterface.h"

#include "support/FakeDialogs.h"
#include "support/FakeTransferCenter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace vantorell;
using vantorell::testing::finish;

TEST(NeighbourStandIns, ACopyToThePhoneWithoutATransferCenterQueuesNothing) {
  EXPECT_EQ(TransferCenterInterface::shared().copyToPhone({QUrl("file:///a")}, nullptr, 1, "/DCIM"), nullptr);
}

TEST(NeighbourStandIns, AnAlertWithoutDialogsIsDismissedWithNoButton) {
  const Alert alert{Alert::Style::warning, "Delete?", "", {"Delete", "Cancel"}, ""};
  EXPECT_EQ(Dialogs::shared().runModal(alert), AlertAnswer{});
  EXPECT_EQ(finish(Dialogs::shared().alert(alert, nullptr)), AlertAnswer{});
  EXPECT_TRUE(finish(Dialogs::shared().openPanel({}, nullptr)).isEmpty());
}

TEST(NeighbourStandIns, FakesStandInWhileTheyLive) {
  {
    vantorell::testing::FakeTransferCenter center;
    vantorell::testing::FakeDialogs dialogs;
    // Queued before the alert is asked, because the fake replies from this list.
    dialogs.answers.push_back({0, true});
    TransferCenterInterface::shared().detach("usb-1-4");
    EXPECT_EQ(center.detached, std::vector<QString>{"usb-1-4"});
    const Alert alert{Alert::Style::critical, "Replace?", "", {"Replace", "Stop"}, "Apply to all"};
    EXPECT_EQ(finish(Dialogs::shared().alert(alert, nullptr)), (AlertAnswer{0, true}));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].alert, alert);
  }
  // The fakes ended with the block above, so the shared object must no longer lead to them.
  EXPECT_EQ(Dialogs::shared().runModal({}), AlertAnswer{}) << "the stand-in is back";
}
