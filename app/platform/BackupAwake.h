#pragma once
// Keeps the computer from sleeping or idling while a backup runs. The
// transfer center brings it up to date with every change of its jobs;
// quitting releases it. Until a system implementation is installed the
// requests are only written to the log. Main thread only.

#include <QString>

namespace vantorell {

class BackupAwake {
public:
  virtual ~BackupAwake() = default;

  // Holds the computer awake with `reason` when `on`, else lets it go.
  virtual void update(bool on, const QString &reason) = 0;
  // Lets go at once, for quitting.
  virtual void release() = 0;
  // The computer is held awake now.
  virtual bool isOn() const = 0;

  // The installed implementation, else the one that only logs.
  static BackupAwake &shared();
  // Installs `awake` (not owned); nullptr restores the logging one.
  static void setShared(BackupAwake *awake);
};

} // namespace vantorell
