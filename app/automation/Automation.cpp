/*
 * Keeps the last alert in one function-local slot, whose writes are asserted to come from the main
 * thread, and reads the environment afresh whenever asked.
 */
#include "automation/Automation.h"

#include "task/Observable.h"

namespace vantorell {

namespace {

std::optional<Alert> &alertSlot() {
  static std::optional<Alert> alert;
  return alert;
}

} // namespace

bool Automation::isActive() { return qEnvironmentVariableIsSet("VANTORELL_AUTOMATION"); }

std::optional<Alert> Automation::lastAlert() { return alertSlot(); }

void Automation::setLastAlert(const std::optional<Alert> &alert) {
  assertMainThread();
  alertSlot() = alert;
}

} // namespace vantorell
