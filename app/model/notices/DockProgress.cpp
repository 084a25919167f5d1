#include "model/notices/DockProgress.h"

#include "platform/DockSink.h"
#include "task/Observable.h"

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

bool barPresent = false;
double barValue = 0.0;

} // namespace

void DockProgress::show(std::optional<double> fraction) {
  assertMainThread();
  if (!fraction) {
    if (!barPresent)
      return;
    barPresent = false;
    barValue = 0.0;
    DockSink::shared().remove();
    return;
  }
  // Comparisons with NaN are false, so it is settled first; infinities are
  // limited like any other value.
  barValue = std::isnan(*fraction) ? 1.0 : std::min(std::max(*fraction, 0.02), 1.0);
  barPresent = true;
  DockSink::shared().show(barValue);
}

bool DockProgress::present() { return barPresent; }

double DockProgress::value() { return barValue; }

void DockProgress::reset() {
  barPresent = false;
  barValue = 0.0;
}

} // namespace vantorell
