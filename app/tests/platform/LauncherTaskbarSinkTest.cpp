// The launcher progress: coalesced values, the latest always sent, removal
// at once.
#include "platform/LauncherTaskbarSink.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorell {
namespace {

using namespace std::chrono_literals;

TEST(LauncherTaskbarSink, CoalescesValuesAndRemovesAtOnce) {
  testing::FakeClock clock;
  std::vector<QVariantMap> sent;
  LauncherTaskbarSink sink([&sent](const QVariantMap &properties) { sent.push_back(properties); });
  sink.show(0.1);
  sink.show(0.2);
  sink.show(0.3);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("progress").toDouble(), 0.1);
  EXPECT_TRUE(sent[0].value("progress-visible").toBool());
  clock.advance(250ms);
  sink.show(0.4);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].value("progress").toDouble(), 0.4);
  sink.show(0.5);
  sink.remove();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[2].value("progress-visible").toBool());
  // The held-back value does not come after the removal; a new bar starts at once.
  sink.show(0.6);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].value("progress").toDouble(), 0.6);
}

} // namespace
} // namespace vantorell
