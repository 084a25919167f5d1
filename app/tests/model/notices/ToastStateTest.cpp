/*
 * Exercises the rules that decide which toast cards are visible, given a list of cards and an
 * explicit time. ToastState remembers when it first saw a card finished, so the order of the
 * visible calls matters: an earlier call starts the countdown that a later one measures. Closed
 * and minimized ids are separate sets, and their change signals are counted with spies.
 */
#include "model/notices/ToastState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using namespace std::chrono_literals;

ToastItem card(const QString &id, ToastTone tone) {
  ToastItem item;
  item.id = id;
  item.tone = tone;
  return item;
}

QStringList ids(const QList<ToastItem> &items) {
  QStringList result;
  for (const ToastItem &item : items)
    result.append(item.id);
  return result;
}

// Starting well past the default instant leaves room to step back with t - 1h.
const Clock::Instant t = Clock::Instant{} + 100h;

TEST(ToastState, ASuccessCardFadesSixSecondsAfterItWasFirstSeenFinished) {
  ToastState state;
  const ToastItem running = card("job:1", ToastTone::running);
  const ToastItem done = card("job:1", ToastTone::success);
  // Seen running long before: the six seconds start when it is seen finished.
  EXPECT_EQ(ids(state.visible({running}, t - 1h)), QStringList{"job:1"});
  // The times must rise from 0s: that first call records when the card was seen finished. At
  // 5900ms it still shows, and at exactly 6s it is gone.
  const std::pair<std::chrono::milliseconds, bool> times[] = {{0s, true}, {5900ms, true}, {6s, false}, {1h, false}};
  for (const auto &[after, shown] : times)
    EXPECT_EQ(state.visible({done}, t + after).size(), shown ? 1 : 0) << after.count();
}

TEST(ToastState, FailuresStayAndClosedCardsNeverShow) {
  ToastState state;
  const QList<ToastItem> cards{card("job:1", ToastTone::failure), card("job:2", ToastTone::running),
                               card("notice:x", ToastTone::success), card("job:3", ToastTone::running)};
  // This call also starts the countdown of notice:x, which is why the next one, 24 hours on, no
  // longer lists it.
  EXPECT_EQ(ids(state.visible(cards, t)), (QStringList{"job:1", "job:2", "notice:x", "job:3"}));
  EXPECT_EQ(ids(state.visible(cards, t + 24h)), (QStringList{"job:1", "job:2", "job:3"}));

  state.setClosed({"job:1", "job:3"});
  EXPECT_EQ(ids(state.visible(cards, t + 24h)), QStringList{"job:2"});
  state.setMinimized({"job:2"});
  EXPECT_EQ(ids(state.visible(cards, t + 24h)), QStringList{"job:2"}) << "small cards are still shown";
}

TEST(ToastState, CloseMakesARunningCardSmallAndClosesAFinishedOne) {
  ToastState state;
  QSignalSpy minimized(&state, &ToastState::minimizedChanged);
  QSignalSpy closed(&state, &ToastState::closedChanged);

  state.close(card("job:1", ToastTone::running));
  EXPECT_EQ(state.minimized(), QSet<QString>{"job:1"});
  EXPECT_TRUE(state.closed().isEmpty());
  EXPECT_EQ(ids(state.visible({card("job:1", ToastTone::running)}, t)), QStringList{"job:1"});

  state.close(card("job:1", ToastTone::success));
  state.close(card("notice:a", ToastTone::failure));
  EXPECT_EQ(state.closed(), (QSet<QString>{"job:1", "notice:a"}));
  EXPECT_TRUE(state.visible({card("job:1", ToastTone::success), card("notice:a", ToastTone::failure)}, t).isEmpty());
  EXPECT_EQ(minimized.count(), 1);
  EXPECT_EQ(closed.count(), 2);

  state.setClosed(state.closed());
  // The id is already in the minimized set, so closing the running card again changes nothing and
  // the count stays at 1.
  state.close(card("job:1", ToastTone::running));
  EXPECT_EQ(closed.count(), 2) << "an equal set tells no one";
  EXPECT_EQ(minimized.count(), 1);
  state.setClosed({});
  EXPECT_EQ(closed.count(), 3);
}

} // namespace
} // namespace vantorell
