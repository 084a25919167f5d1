/*
 * Sends fractions to the static DockProgress and checks what arrives at a fake dock. Each test
 * builds a FakeDockSink before its first show, then reads the recorded calls, the count of bars
 * built and the current bar from it. A fraction goes in, a clamped value or a removal comes out,
 * and present() and value() must agree with it.
 */
#include "model/notices/DockProgress.h"

#include "support/FakeDockSink.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorell {
namespace {

using testing::FakeDockSink;

TEST(DockProgress, TheBarShowsTheFractionBetweenASliverAndFull) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // NaN is expected to fill the bar, while negative infinity gives the 0.02 sliver, so a rewritten
  // clamp must keep both results.
  const std::pair<double, double> cases[] = {
      {0, 0.02},     {0.01, 0.02},      {0.5, 0.5},
      {1, 1},        {1.5, 1},          {-3, 0.02},
      {infinity, 1}, {-infinity, 0.02}, {std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const auto &[fraction, shown] : cases) {
    FakeDockSink sink;
    DockProgress::show(fraction);
    EXPECT_EQ(sink.calls, std::vector<std::optional<double>>{shown}) << fraction;
    EXPECT_TRUE(DockProgress::present());
    EXPECT_EQ(DockProgress::value(), shown);
  }
}

TEST(DockProgress, ShowingAgainRedrawsTheSameBar) {
  FakeDockSink sink;
  DockProgress::show(0.5);
  DockProgress::show(0.5);
  DockProgress::show(0.7);
  // An equal fraction is not filtered out: the second 0.5 is its own call, yet the bar is built
  // once.
  EXPECT_EQ(sink.calls, (std::vector<std::optional<double>>{0.5, 0.5, 0.7}));
  EXPECT_EQ(sink.built, 1);
  EXPECT_EQ(sink.bar, 0.7);
}

TEST(DockProgress, RemovingTakesTheBarAwayOnceAndOnlyWhenOneIsShown) {
  FakeDockSink sink;
  DockProgress::show(std::nullopt);
  EXPECT_TRUE(sink.calls.empty()) << "no bar: nothing at all";

  DockProgress::show(0.3);
  DockProgress::show(std::nullopt);
  DockProgress::show(std::nullopt);
  EXPECT_EQ(sink.calls, (std::vector<std::optional<double>>{0.3, std::nullopt}));
  EXPECT_FALSE(DockProgress::present());
  EXPECT_FALSE(sink.bar);

  DockProgress::show(0);
  EXPECT_EQ(sink.built, 2) << "a later fraction places a new bar";
  EXPECT_EQ(sink.bar, 0.02);
}

} // namespace
} // namespace vantorell
