#pragma once
// The script automation's own state: whether a script drives this run, and
// the slot where an alert that was not shown is left for the script. Main
// thread only.

#include "model/Alert.h"

#include <optional>

namespace vantorell {

class Automation {
public:
  // True when the environment holds VANTORELL_AUTOMATION (any value).
  static bool isActive();

  // The last alert stored for the script instead of being shown as a sheet.
  static std::optional<Alert> lastAlert();
  static void setLastAlert(const std::optional<Alert> &alert);
};

} // namespace vantorell
