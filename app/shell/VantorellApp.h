#pragma once
// The windowed application: one instance per session, the shared dialogs,
// transfer center and platform layers installed, the phone center started,
// and the first browser window open. Files named on the command line (or
// forwarded by a later start) go to LauncherDrop.

#include <functional>

namespace vantorell {

class VantorellApp {
public:
  // What a script run changes in the windowed application; main fills it in
  // when a script drives the run, before run().
  struct Scripting {
    // The run never hands its start to another instance: it runs its own
    // script in this process, beside the one that holds the marker.
    bool scripted = false;
    // Runs once the shared services are installed, before the first window
    // opens: the automation installs its own services then.
    std::function<void()> install;
  };
  static void setScripting(Scripting scripting);

  // Runs the event loop; the process ends through AppController::terminate.
  static int run(int argc, char **argv);
};

} // namespace vantorell
