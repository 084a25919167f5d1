#include "automation/Automation.h"

#include "automation/AutomationRunner.h"
#include "task/Observable.h"

namespace vantorell {

namespace {

QList<QPointer<QObject>> &registry() {
  static QList<QPointer<QObject>> models;
  return models;
}

std::optional<Alert> &alertSlot() {
  static std::optional<Alert> alert;
  return alert;
}

} // namespace

bool Automation::isActive() { return qEnvironmentVariableIsSet("VANTORELL_AUTOMATION"); }

void Automation::registerObject(QObject *model) {
  assertMainThread();
  registry().append(QPointer<QObject>(model));
  // The first window of the process starts the script, if there is one.
  if (registry().size() == 1)
    automation::AutomationRunner::startIfScripted();
}

QObject *Automation::frontObject() {
  for (const QPointer<QObject> &model : registry())
    if (model)
      return model.data();
  return nullptr;
}

QList<QPointer<QObject>> Automation::models() { return registry(); }

std::optional<Alert> Automation::lastAlert() { return alertSlot(); }

void Automation::setLastAlert(const std::optional<Alert> &alert) {
  assertMainThread();
  alertSlot() = alert;
}

} // namespace vantorell
