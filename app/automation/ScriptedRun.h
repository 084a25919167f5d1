#pragma once
// What a scripted run installs in the windowed application: main hands it
// to the shell when VANTORELL_AUTOMATION is set. The run keeps its own start
// (it never hands it to another instance), and once the shared services are
// installed it puts its own in:
//
// - AutomationDialogs over the application's dialogs;
// - notifications that post nothing;
// - quitting without the question while jobs run;
// - the script itself, started when the first browser window's content
//   appears.
//
// Main thread only.

#include "platform/Notifications.h"
#include "shell/VantorellApp.h"

namespace vantorell::automation {

class ScriptedRun {
public:
  ScriptedRun() = delete;

  // The shell's scripting for a scripted run.
  static VantorellApp::Scripting scripting();
  // Puts the automation's services in, over the ones installed now.
  static void install();
};

// A script's run shows no notifications.
class ScriptNotifications final : public Notifications {
public:
  void post(const QString &, const QString &) override {}
};

} // namespace vantorell::automation
