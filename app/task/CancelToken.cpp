/*
 * Copies of a token hold one shared state, so the flag and its notifier live until the last copy
 * is gone.
 */
#include "task/CancelToken.h"

namespace vantorell {

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  // The exchange answers the old value, so among racing callers one alone emits.
  if (m_state->cancelled.exchange(true, std::memory_order_acq_rel))
    return;
  Q_EMIT m_state->notifier.cancelled();
}

bool CancelToken::isCancelled() const { return m_state->cancelled.load(std::memory_order_acquire); }

CancelNotifier *CancelToken::notifier() const { return &m_state->notifier; }

} // namespace vantorell
