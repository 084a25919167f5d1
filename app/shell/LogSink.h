#pragma once
// The core's log, and the bridge's own warnings, on standard error for runs
// with VANTORELL_LOG set: each line as "[" level "] " message and a line
// feed, written with one write(2) on the thread that logs, so lines from many
// threads never mix.

#include <cstdint>
#include <string>

namespace vantorell {

class LogSink {
public:
  // Levels up to this one are written: warnings (2) and information (3).
  static constexpr std::int32_t kMaxLevel = 3;

  // Installs the sink as the bridge's log handler (Bridge::setLog) for the
  // rest of the process.
  static void install();

  // The line for one log call, line feed included.
  static std::string line(std::int32_t level, const char *message);
  // Writes `text` to `fd` in one call (retried only when interrupted).
  static void writeWhole(int fd, const std::string &text);
};

} // namespace vantorell
