/*
 * Gives the shell a scripting setup whose install hook swaps in the automation's services and
 * arranges for the script to start with the first model.
 */
#include "automation/ScriptedRun.h"

#include "automation/AutomationDialogs.h"
#include "automation/AutomationRunner.h"
#include "shell/AppController.h"
#include "shell/WindowRegistry.h"
#include "update/Updater.h"

namespace vantorell::automation {

VantorellApp::Scripting ScriptedRun::scripting() {
  VantorellApp::Scripting scripting;
  scripting.scripted = true;
  scripting.install = &ScriptedRun::install;
  return scripting;
}

// The new dialogs are handed the ones shared until now, so the application's own have to be
// installed first.
void ScriptedRun::install() {
  // They live until the process ends, like the services they stand over.
  Dialogs::setShared(new AutomationDialogs(Dialogs::shared()));
  Notifications::setShared(new ScriptNotifications);
  AppController::Environment quitting;
  quitting.automationActive = [] { return true; };
  AppController::shared().setEnvironment(std::move(quitting));
  Updater::setScriptedRun(true);
  // Set last, so the services above are in place before the script starts.
  WindowRegistry::shared().setFirstModelHandler([] { AutomationRunner::startIfScripted(); });
}

} // namespace vantorell::automation
