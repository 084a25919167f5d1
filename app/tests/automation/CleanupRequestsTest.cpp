// The script's requests of the backup clean-up, carried out on the clean-up
// sheet that the window registry knows as on screen, or on the next one that
// comes on screen.
#include "automation/CleanupRequests.h"

#include "automation/Automation.h"
#include "automation/AutomationDialogs.h"
#include "shell/WindowRegistry.h"
#include "views/backup/BackupCleanupRow.h"

#include "support/BackupCleanupFixture.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using automation::CleanupRequests;
using testing::settle;

class CleanupRequestsTest : public testing::CleanupFixture {
protected:
  void SetUp() override {
    CleanupFixture::SetUp();
    // What a scripted run installs: its dialogs over the application's.
    Dialogs::setShared(&scripted);
    Automation::setLastAlert(std::nullopt);
  }
  void TearDown() override {
    CleanupRequests::shared().clear();
    Automation::setLastAlert(std::nullopt);
    CleanupFixture::TearDown();
  }

  CleanupRequests &requests = CleanupRequests::shared();
  automation::AutomationDialogs scripted{dialogs};
};

TEST_F(CleanupRequestsTest, AnOpenSheetTicksAllAndMovesOnRequest) {
  finishScan({{"/DCIM", 2}, {"/Music", 1}});
  openSheet();
  ASSERT_EQ(WindowRegistry::shared().cleanup(), sheet->cleanup());
  requests.tickAll();
  settle();
  EXPECT_FALSE(requests.tickAllWaits());
  EXPECT_EQ(sheet->cleanup()->ticked().size(), 2);
  EXPECT_EQ(sheet->rows()[1]->state(), CheckState::on);

  // No Trash under a script: the question is read, answered "Cancel".
  ops.hasTrash = false;
  requests.trash();
  settle();
  EXPECT_FALSE(requests.trashWaits());
  EXPECT_TRUE(dialogs.asked.empty());
  ASSERT_TRUE(Automation::lastAlert());
  EXPECT_TRUE(Automation::lastAlert()->message.endsWith(QStringLiteral("has no Trash. Delete 3 files right away?")));
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->cleanup()->ticked().size(), 2);
}

// A request made while no clean-up sheet is on screen waits for the next one.
TEST_F(CleanupRequestsTest, RequestsWaitForTheNextSheetThatComesOnScreen) {
  finishScan({{"/DCIM", 2}, {"/Music", 1}});
  // A sheet that came and went takes nothing.
  openSheet();
  sheet->close();
  settle();
  EXPECT_EQ(WindowRegistry::shared().cleanup(), nullptr);
  requests.tickAll();
  requests.trash();
  settle();
  EXPECT_TRUE(requests.tickAllWaits());
  EXPECT_TRUE(requests.trashWaits());
  EXPECT_TRUE(sheet->cleanup()->ticked().isEmpty());
  EXPECT_TRUE(ops.trashAsked.isEmpty());

  // Both at once: everything is ticked, then moved, and the sheet closes.
  sheet = std::make_unique<BackupCleanupSheet>(model.get(), nullptr);
  sheet->show();
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->isVisible(); }));
  EXPECT_FALSE(requests.tickAllWaits());
  EXPECT_FALSE(requests.trashWaits());
  EXPECT_EQ(ops.trashed.size(), 3);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 3 files to the Trash"));
  EXPECT_EQ(WindowRegistry::shared().cleanup(), nullptr);
}

} // namespace
} // namespace vantorell
