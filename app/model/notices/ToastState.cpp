/*
 * Filters the cards through two kinds of memory: the ids the user closed, and the moment each
 * finished card was first seen. close() feeds the first, visible() fills the second as it runs.
 * The minimized ids are only recorded here and do not affect the filter.
 */
#include "model/notices/ToastState.h"

#include "task/Observable.h"

#include <chrono>

namespace vantorell {

ToastState &ToastState::shared() {
  // Never deleted: the notice stacks of every window read it until the end.
  static ToastState *const state = new ToastState;
  return *state;
}

QList<ToastItem> ToastState::visible(const QList<ToastItem> &items, Clock::Instant now) {
  using namespace std::chrono_literals;
  assertMainThread();
  QList<ToastItem> shown;
  for (const ToastItem &item : items) {
    if (m_closed.contains(item.id))
      continue;
    // Leaves before the time is noted, so a long run does not use up the seconds of the finished
    // card.
    if (item.tone == ToastItem::Tone::running) {
      shown.append(item);
      continue;
    }
    const auto first = m_finishedAt.constFind(item.id);
    const Clock::Instant seen = first != m_finishedAt.cend() ? *first : *m_finishedAt.insert(item.id, now);
    // First seen at 10 s, a success card still shows at 15.9 s and is gone at 16 s.
    if (item.tone == ToastItem::Tone::failure || now - seen < 6s)
      shown.append(item);
  }
  return shown;
}

void ToastState::close(const ToastItem &item) {
  if (item.tone == ToastItem::Tone::running) {
    // A copy is edited, so the setter can still compare it with the old set.
    QSet<QString> ids = m_minimized;
    ids.insert(item.id);
    setMinimized(ids);
  } else {
    QSet<QString> ids = m_closed;
    ids.insert(item.id);
    setClosed(ids);
  }
}

void ToastState::setMinimized(const QSet<QString> &ids) {
  setIfChanged(this, m_minimized, ids, &ToastState::minimizedChanged);
}

void ToastState::setClosed(const QSet<QString> &ids) { setIfChanged(this, m_closed, ids, &ToastState::closedChanged); }

} // namespace vantorell
