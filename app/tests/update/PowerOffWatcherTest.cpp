// logind's PrepareForShutdown reaches the updater only when a shutdown
// begins; without a system bus watching does nothing.

#include "update/PowerOffWatcher.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantorell;

TEST(PowerOffWatcherTest, OnlyAShutdownThatBeginsCounts) {
  PowerOffWatcher watcher;
  QSignalSpy spy(&watcher, &PowerOffWatcher::poweringOff);
  watcher.watch(); // with or without a system bus, nothing is reported yet
  EXPECT_EQ(spy.count(), 0);
  watcher.prepareForShutdown(false);
  EXPECT_EQ(spy.count(), 0);
  watcher.prepareForShutdown(true);
  EXPECT_EQ(spy.count(), 1);
}
