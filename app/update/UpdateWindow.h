#pragma once
// The updater's one window, "Software Update": made on the first show and
// kept for the run (closing only hides it), its whole content the update
// panel of the shared updater. Centred once, when made; 500 wide, as tall as
// its content. Main thread only.

class QWidget;

namespace vantorell {

class UpdatePanel;

class UpdateWindow {
public:
  UpdateWindow() = delete;

  // Makes the window when there is none and brings it forward. `activate`
  // brings the application to the front; `critical` keeps the window above
  // the others and asks for the user's attention, and a later non-critical
  // show puts it back among them.
  static void show(bool activate, bool critical);

  // The window, or nullptr before the first show.
  static QWidget *window();
  static UpdatePanel *panel();
};

} // namespace vantorell
