#include "model/notices/TaskbarProgress.h"

#include "platform/TaskbarSink.h"
#include "task/Observable.h"

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

bool barPresent = false;
double barValue = 0.0;

} // namespace

void TaskbarProgress::show(std::optional<double> fraction) {
  assertMainThread();
  if (!fraction) {
    if (!barPresent)
      return;
    barPresent = false;
    barValue = 0.0;
    TaskbarSink::shared().remove();
    return;
  }
  // Comparisons with NaN are false, so it is settled first; infinities are
  // limited like any other value.
  barValue = std::isnan(*fraction) ? 1.0 : std::min(std::max(*fraction, 0.02), 1.0);
  barPresent = true;
  TaskbarSink::shared().show(barValue);
}

bool TaskbarProgress::present() { return barPresent; }

double TaskbarProgress::value() { return barValue; }

void TaskbarProgress::reset() {
  barPresent = false;
  barValue = 0.0;
}

} // namespace vantorell
