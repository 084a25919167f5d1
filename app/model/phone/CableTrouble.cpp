/*
 * Keeps a sliding window of event times; a seventh event within 30 seconds answers true.
 */
#include "model/phone/CableTrouble.h"

namespace vantorell {

bool CableTrouble::record(Clock::Instant now) {
  m_churn.push_back(now);
  while (!m_churn.empty() && now - m_churn.front() > kWindow)
    m_churn.pop_front();
  return m_churn.size() > static_cast<std::size_t>(kLimit);
}

} // namespace vantorell
