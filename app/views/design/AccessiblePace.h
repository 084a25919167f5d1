#pragma once
// The pace at which the application tells a screen reader of what moves by
// itself (a copy's progress, its speed, its time left): a screen reader
// reads every change it is told of, one after another, and a stream of them
// (every bar at every step) keeps it from what the user's own keys do. So
// the views that move with a job ask here before they tell: all of them
// together get one turn per interval, in the order they asked; an owner
// asking again before its turn keeps its place and tells its latest words.
// What the user is not reading (an owner that neither holds the keyboard's
// focus nor contains it: a bar in the toolbar or a notice card while the
// keys move through the files) gets a turn at a slower pace still, as each
// tell makes a screen reader ask about the widget while the user's next key
// waits, and none while the keys move. What a person did (a pause, a job's end) is told at once, outside
// the pace. Time runs on the shared clock, so tests move it on. Main thread only.

#include <QObject>

#include <chrono>
#include <functional>

namespace vantorell::AccessiblePace {

// One paced change at most per interval, across the application.
inline constexpr std::chrono::milliseconds kInterval{1000};
// One paced change at most per this interval of the owners away from the
// focus, across the application.
inline constexpr std::chrono::milliseconds kAsideInterval{5000};
// What is away from the focus waits, besides, until no key was pressed for
// this long: a screen reader speaks a progress bar's new value at once, over
// the words of the row the last key moved to, so a change told while the
// keys move cuts a row short.
inline constexpr std::chrono::milliseconds kKeysRest{3000};

// Runs `tell` in `owner`'s next turn: at once when no turn was taken within
// the interval, else when the turns before it have run. A later request of
// the same owner replaces its `tell`. Dropped with the owner.
void request(QObject *owner, std::function<void()> tell);
// Runs `owner`'s waiting tell now, if any (its turn is given up).
void now(QObject *owner);
// Forgets `owner`'s waiting tell.
void cancel(QObject *owner);
// Whether `owner` waits for its turn.
bool waiting(const QObject *owner);

// Runs the turn that is due by the shared clock, if any (a timer does it by
// itself; tests that move a clock of their own call it).
void runDue();

// Tests hear each paced tell here, with its owner (none: nobody).
void setProbe(std::function<void(QObject *)> probe);

} // namespace vantorell::AccessiblePace
