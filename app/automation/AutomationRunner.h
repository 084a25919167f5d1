#pragma once
// The script run: started once per process, when the first browser window's
// model enters WindowRegistry, from the file VANTORELL_AUTOMATION names. It
// waits 1.2 s, then carries out the script line by line on the main thread:
// each line is
// echoed, handed with the front window's model to the command sets in turn,
// and a word none of them knows is reported. A line whose command does not
// pause runs on to the next without returning to the event loop.

#include "task/Task.h"

#include <QStringList>

#include <optional>

namespace vantorell::automation {

class AutomationRunner {
public:
  AutomationRunner() = delete;

  // The wait before the first line, in seconds.
  static constexpr double kStartDelay = 1.2;

  // Starts the run when VANTORELL_AUTOMATION names a readable UTF-8 file:
  // standard output becomes line-buffered and the run starts detached on the
  // main thread. Otherwise nothing happens, silently. Answers whether a run
  // started.
  static bool startIfScripted();

  // The lines of the script VANTORELL_AUTOMATION names; none without the
  // variable, or when the file is missing, unreadable or not UTF-8.
  static std::optional<QStringList> scriptFromEnvironment();

  // The whole run: the start delay, then every line.
  static Task<void> run(QStringList lines);
  // The lines alone, without the start delay.
  static Task<void> carryOut(QStringList lines);
};

} // namespace vantorell::automation
