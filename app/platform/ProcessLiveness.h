#pragma once
// Whether a process is still there. A process that has ended but that its
// parent has not reaped yet (a zombie) counts as ended: it will never run
// again, though the null signal still reaches it.

#include <QByteArrayView>

#include <sys/types.h>

namespace vantorell {

class ProcessLiveness {
public:
  // The null signal reaches `pid` (or is refused only for lack of
  // permission: another user's process) and /proc does not show it as a
  // zombie.
  static bool isRunning(pid_t pid);
  // Whether the text of /proc/<pid>/stat shows a zombie ("Z") or a dead
  // ("X") task. The state is the first field after the last ")", since the
  // program name in parentheses may itself hold spaces and parentheses.
  static bool statShowsEnded(QByteArrayView stat);
};

} // namespace vantorell
