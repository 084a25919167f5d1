#pragma once
// The progress bar over the application's icon while copies run. The
// transfer center shows its overall fraction while a transfer runs and takes
// the bar away otherwise. Main thread only.

#include <optional>

namespace vantorell {

class TaskbarProgress {
public:
  TaskbarProgress() = delete;

  // With a fraction: shows the bar at it, limited to 0.02 (so a transfer with
  // nothing done yet still shows a sliver) and 1; a fraction that is not a
  // number fills the bar. Without one: takes the bar away when one is shown,
  // and does nothing at all when none is.
  static void show(std::optional<double> fraction);

  // Whether a bar is shown, and its value.
  static bool present();
  static double value();

  // Forgets the bar without touching the sink, for a sink installed afresh
  // (which has none).
  static void reset();
};

} // namespace vantorell
