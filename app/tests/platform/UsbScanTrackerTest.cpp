// The polling USB watch: which devices of a scan are new.
#include "platform/UsbScanTracker.h"

#include <gtest/gtest.h>

using namespace vantorell;

TEST(UsbScanTracker, ReportsTheDevicesNewSinceThePreviousScan) {
  using D = UsbScanTracker::Device;
  UsbScanTracker tracker;
  // The first scan holds what was attached at start.
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}, D{1, 5, 0x18D1}}), (UsbBatch{0x1D6B, 0x18D1}));
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}, D{1, 5, 0x18D1}}), UsbBatch{}) << "nothing changed";
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}, D{1, 5, 0x18D1}, D{2, 5, 0x04E8}}), UsbBatch{0x04E8})
      << "the same address on another bus is another device";
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}, D{2, 5, 0x04E8}}), UsbBatch{}) << "a device went";
  // Plugged in again, the phone gets a new address and arrives again.
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}, D{1, 6, 0x18D1}, D{2, 5, 0x04E8}}), UsbBatch{0x18D1});
  EXPECT_EQ(tracker.update({}), UsbBatch{});
  EXPECT_EQ(tracker.update({D{1, 1, 0x1D6B}}), UsbBatch{0x1D6B}) << "back after an empty scan";
}
