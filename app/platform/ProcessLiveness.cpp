#include "platform/ProcessLiveness.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>

namespace vantorell {

bool ProcessLiveness::statShowsEnded(QByteArrayView stat) {
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0 || close + 2 >= stat.size() || stat[close + 1] != ' ')
    return false;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

bool ProcessLiveness::isRunning(pid_t pid) {
  if (pid <= 0)
    return false;
  const bool reached = ::kill(pid, 0) == 0;
  if (!reached && errno != EPERM)
    return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    return !statShowsEnded(stat.read(4096));
  // No stat to read: without /proc, or for another user's process that /proc
  // hides from us, the null signal's answer stands; a process of ours whose
  // entry is gone has just ended.
  return !reached || !QFile::exists(QStringLiteral("/proc/self/stat"));
}

} // namespace vantorell
