// The vantorell executable: everything lives in the application library. A
// run driven by a script gets the automation's services.
#include "shell/Main.h"
#include "automation/Automation.h"
#include "automation/ScriptedRun.h"

int main(int argc, char **argv) {
  if (vantorell::Automation::isActive())
    vantorell::VantorellApp::setScripting(vantorell::automation::ScriptedRun::scripting());
  return vantorell::shell::main(argc, argv);
}
