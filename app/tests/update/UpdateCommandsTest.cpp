// The update item of the application menu.

#include "update/UpdateCommands.h"
#include "UpdaterHarness.h"
#include "support/Wait.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

TEST(UpdateCommandsTest, ChecksUntilAReleaseIsReadyThenRestarts) {
  UpdaterHarness h;
  Updater &updater = h.make();
  QObject owner;
  QAction *action = UpdateCommands::makeAction(&owner);
  EXPECT_EQ(action->parent(), &owner);
  EXPECT_EQ(action->text(), QStringLiteral("Check for Updates…"));
  EXPECT_TRUE(action->isEnabled());
  EXPECT_TRUE(action->shortcut().isEmpty());

  action->trigger(); // a user's check: downloads and stages
  ASSERT_TRUE(waitUntil([&] { return updater.phase().kind == Updater::Phase::Kind::ready; }));
  EXPECT_EQ(h.shown.front(), (UpdaterHarness::Shown{true, false}));
  EXPECT_EQ(action->text(), QStringLiteral("Restart to Update…"));

  // Once the menu that chose it is done.
  action->trigger();
  ASSERT_TRUE(waitUntil([&] { return h.terminated == 1; }));
  EXPECT_TRUE(updater.isRestarting());
}
