#pragma once

#include <QStringList>

namespace vantorell {

// The applications running on this computer, as far as people would name
// them. On Linux: the command names of the running processes
// (/proc/<pid>/comm); a desktop has no separate notion of "regular"
// applications, so every process counts.
class RunningApps {
public:
  virtual ~RunningApps() = default;

  // The names of the running applications, in no particular order.
  virtual QStringList regularApplicationNames() const = 0;

  // The real list of this computer.
  static const RunningApps &system();
};

} // namespace vantorell
