#include "views/design/AccessiblePace.h"

#include "task/Clock.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace vantorell::AccessiblePace {

namespace {

struct Turn {
  QPointer<QObject> owner;
  std::function<void()> tell;
};

// Notes when a key is pressed anywhere in the application.
class KeyWatch : public QObject {
public:
  using QObject::QObject;
  std::optional<Clock::Instant> lastKey; // by the shared clock

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress)
      lastKey = Clock::shared().now();
    return QObject::eventFilter(watched, event);
  }
};

struct Pace {
  QList<Turn> queue;
  std::optional<Clock::Instant> last;  // when the last turn ran, by the shared clock
  std::optional<Clock::Instant> aside; // when the last turn of an owner away from the focus ran
  QTimer *timer = nullptr;
  QPointer<KeyWatch> keys;
  std::function<void(QObject *)> probe;
};

Pace &pace() {
  static Pace state;
  return state;
}

// Starts noting the keys, once there is an application to watch.
void watchKeys() {
  Pace &state = pace();
  if (state.keys || !qApp)
    return;
  // Lives as long as the application.
  state.keys = new KeyWatch(qApp);
  qApp->installEventFilter(state.keys);
}

// How long an owner away from the focus still waits for the keys to rest.
std::chrono::milliseconds keysWait(Clock::Instant now) {
  const KeyWatch *keys = pace().keys;
  if (!keys || !keys->lastKey || now < *keys->lastKey || now - *keys->lastKey >= kKeysRest)
    return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(*keys->lastKey + kKeysRest - now);
}

// Whether a turn may run now: none ran within the interval (a clock that
// went back, as when another is installed, counts as a free turn).
bool turnFree(Clock::Instant now) {
  const std::optional<Clock::Instant> &last = pace().last;
  return !last || now < *last || now - *last >= kInterval;
}

// Whether the keyboard's focus is on `owner` or inside it: the user is
// reading it, and it keeps the quick pace.
bool holdsFocus(const QObject *owner) {
  const auto *widget = qobject_cast<const QWidget *>(owner);
  if (!widget)
    return true;
  const QWidget *focus = QApplication::focusWidget();
  return focus && (focus == widget || widget->isAncestorOf(focus));
}

// How long `turn` still waits for the slower pace of what the user is not
// reading (zero: it may run).
std::chrono::milliseconds asideWait(const Turn &turn, Clock::Instant now) {
  if (holdsFocus(turn.owner.data()))
    return std::chrono::milliseconds(0);
  const std::chrono::milliseconds keys = keysWait(now);
  const std::optional<Clock::Instant> &aside = pace().aside;
  if (!aside || now < *aside || now - *aside >= kAsideInterval)
    return keys;
  return std::max(keys, std::chrono::ceil<std::chrono::milliseconds>(*aside + kAsideInterval - now));
}

void runTurn(Turn turn) {
  Pace &state = pace();
  state.last = Clock::shared().now();
  if (!holdsFocus(turn.owner.data()))
    state.aside = state.last;
  if (state.probe)
    state.probe(turn.owner.data());
  if (turn.tell)
    turn.tell();
}

void schedule();

// Runs the turns that are due, then waits for the next one.
void catchUp() {
  Pace &state = pace();
  state.queue.removeIf([](const Turn &turn) { return turn.owner.isNull(); });
  const Clock::Instant now = Clock::shared().now();
  if (turnFree(now))
    for (qsizetype index = 0; index < state.queue.size(); ++index)
      if (asideWait(state.queue[index], now) == std::chrono::milliseconds(0)) {
        runTurn(state.queue.takeAt(index));
        break;
      }
  schedule();
}

void schedule() {
  Pace &state = pace();
  if (state.queue.isEmpty()) {
    if (state.timer)
      state.timer->stop();
    return;
  }
  if (!state.timer) {
    // Lives as long as the application's event loop is wanted.
    state.timer = new QTimer;
    state.timer->setSingleShot(true);
    QObject::connect(state.timer, &QTimer::timeout, state.timer, [] { catchUp(); });
  }
  const Clock::Instant now = Clock::shared().now();
  std::chrono::milliseconds wait{0};
  if (!turnFree(now))
    wait = std::chrono::ceil<std::chrono::milliseconds>(*state.last + kInterval - now);
  std::chrono::milliseconds soonest = kAsideInterval;
  for (const Turn &turn : state.queue)
    soonest = std::min(soonest, asideWait(turn, now));
  wait = std::max(wait, soonest);
  // The shared clock may be a test's, which moves only when told: the timer
  // looks again at least once an interval.
  state.timer->start(std::clamp(wait, std::chrono::milliseconds(1), kInterval));
}

} // namespace

void request(QObject *owner, std::function<void()> tell) {
  if (!owner)
    return;
  watchKeys();
  Pace &state = pace();
  for (Turn &turn : state.queue)
    if (turn.owner == owner) {
      turn.tell = std::move(tell);
      return;
    }
  state.queue.removeIf([](const Turn &turn) { return turn.owner.isNull(); });
  const Clock::Instant now = Clock::shared().now();
  if (state.queue.isEmpty() && turnFree(now) && asideWait({owner, {}}, now) == std::chrono::milliseconds(0)) {
    runTurn({owner, std::move(tell)});
    return;
  }
  state.queue.append({owner, std::move(tell)});
  schedule();
}

void now(QObject *owner) {
  Pace &state = pace();
  for (qsizetype index = 0; index < state.queue.size(); ++index)
    if (state.queue[index].owner == owner) {
      Turn turn = state.queue.takeAt(index);
      if (turn.tell)
        turn.tell();
      schedule();
      return;
    }
}

void cancel(QObject *owner) {
  pace().queue.removeIf([owner](const Turn &turn) { return turn.owner == owner || turn.owner.isNull(); });
  schedule();
}

bool waiting(const QObject *owner) {
  for (const Turn &turn : pace().queue)
    if (turn.owner == owner)
      return true;
  return false;
}

void setProbe(std::function<void(QObject *)> probe) { pace().probe = std::move(probe); }

void runDue() { catchUp(); }

} // namespace vantorell::AccessiblePace
