#pragma once
// Where the progress bar over the application's icon is drawn: the desktop's
// launcher entry, or a recording fake in tests. Until one is installed the
// bar goes nowhere. Main thread only.

namespace vantorell {

class TaskbarSink {
public:
  virtual ~TaskbarSink() = default;

  // Shows the bar at `value` (0.02 to 1), placing it when the sink has none
  // yet, and redraws.
  virtual void show(double value) = 0;
  // Takes the bar away; the plain icon shows again.
  virtual void remove() = 0;

  // The installed sink, else one that draws nothing.
  static TaskbarSink &shared();
  // Installs `sink` (not owned); nullptr restores the one that draws nothing.
  static void setShared(TaskbarSink *sink);
};

} // namespace vantorell
