/*
 * Checks how the static TaskbarProgress turns fractions into calls on a fake taskbar. Each test
 * creates its FakeTaskbarSink first, since the recorded calls, the number of bars built and the
 * bar now shown are all read from that object. Values are clamped to between 0.02 and 1, repeats
 * are passed on, and an empty optional takes the bar away.
 */
#include "model/notices/TaskbarProgress.h"

#include "support/FakeTaskbarSink.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorell {
namespace {

using testing::FakeTaskbarSink;

TEST(TaskbarProgress, TheBarShowsTheFractionBetweenASliverAndFull) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {
      {0, 0.02},     {0.01, 0.02},      {0.5, 0.5},
      {1, 1},        {1.5, 1},          {-3, 0.02},
      {infinity, 1}, {-infinity, 0.02}, {std::numeric_limits<double>::quiet_NaN(), 1},
  };
  // A new sink for each pair leaves exactly one call to compare, so 1.5 must arrive as the single
  // entry 1.
  for (const auto &[fraction, shown] : cases) {
    FakeTaskbarSink sink;
    TaskbarProgress::show(fraction);
    EXPECT_EQ(sink.calls, std::vector<std::optional<double>>{shown}) << fraction;
    EXPECT_TRUE(TaskbarProgress::present());
    EXPECT_EQ(TaskbarProgress::value(), shown);
  }
}

TEST(TaskbarProgress, ShowingAgainRedrawsTheSameBar) {
  FakeTaskbarSink sink;
  TaskbarProgress::show(0.5);
  TaskbarProgress::show(0.5);
  TaskbarProgress::show(0.7);
  EXPECT_EQ(sink.calls, (std::vector<std::optional<double>>{0.5, 0.5, 0.7}));
  EXPECT_EQ(sink.built, 1);
  EXPECT_EQ(sink.bar, 0.7);
}

TEST(TaskbarProgress, RemovingTakesTheBarAwayOnceAndOnlyWhenOneIsShown) {
  FakeTaskbarSink sink;
  TaskbarProgress::show(std::nullopt);
  EXPECT_TRUE(sink.calls.empty()) << "no bar: nothing at all";

  TaskbarProgress::show(0.3);
  TaskbarProgress::show(std::nullopt);
  TaskbarProgress::show(std::nullopt);
  // The second removal adds no entry, because the first already took the bar away.
  EXPECT_EQ(sink.calls, (std::vector<std::optional<double>>{0.3, std::nullopt}));
  EXPECT_FALSE(TaskbarProgress::present());
  EXPECT_FALSE(sink.bar);

  TaskbarProgress::show(0);
  EXPECT_EQ(sink.built, 2) << "a later fraction places a new bar";
  EXPECT_EQ(sink.bar, 0.02);
}

} // namespace
} // namespace vantorell
