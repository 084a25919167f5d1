#pragma once
// The windowed application: one instance per session, the shared dialogs,
// transfer center and platform layers installed, the phone center started,
// and the first browser window open. Files named on the command line (or
// forwarded by a later start) go to DockDrop.

namespace vantorell {

class VantorellApp {
public:
  // Runs the event loop; the process ends through AppController::terminate.
  static int run(int argc, char **argv);
};

} // namespace vantorell
