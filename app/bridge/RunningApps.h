#pragma once

#include "bridge/RunningApplication.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

// The applications running on this computer, as far as people would name
// them. On Linux: the processes of /proc. A process is a regular application
// when a desktop entry of the XDG application folders starts it, and is then
// named by that entry; other processes go by their command name
// (/proc/<pid>/comm).
class RunningApps {
public:
  virtual ~RunningApps() = default;

  // The names of the running processes, in no particular order (every
  // process counts).
  virtual QStringList regularApplicationNames() const = 0;

  // The process `pid` of this user, with a quit handle on it, or none when
  // no such process of this user runs.
  virtual std::optional<RunningApplication> application(std::int64_t pid) const;

  // The regular applications of this user named one of `names`, each with a
  // quit handle, in the order of `names`.
  virtual std::vector<RunningApplication> applicationsNamed(const QStringList &names) const;

  // The real list of this computer.
  static const RunningApps &system();
};

} // namespace vantorell
