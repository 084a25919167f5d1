#pragma once
// The record of recent phone arrivals and removals. A phone that comes and
// goes more than six times within 30 seconds points at a bad cable or port:
// the phone center then stops using it until the user tries again.

#include "task/Clock.h"

#include <chrono>
#include <deque>

namespace vantorell {

class CableTrouble {
public:
  static constexpr std::chrono::seconds kWindow{30};
  static constexpr int kLimit = 6;

  // Records one arrival or removal at `now` and forgets those more than
  // kWindow before it. Answers true when more than kLimit remain.
  bool record(Clock::Instant now);
  void clear() { m_churn.clear(); }
  bool empty() const { return m_churn.empty(); }

private:
  std::deque<Clock::Instant> m_churn;
};

} // namespace vantorell
