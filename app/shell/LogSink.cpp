#include "shell/LogSink.h"

#include "bridge/Bridge.h"

#include <cerrno>
#include <unistd.h>

namespace vantorell {

std::string LogSink::line(std::int32_t level, const char *message) {
  std::string text = "[" + std::to_string(level) + "] ";
  text += message ? message : "";
  text += '\n';
  return text;
}

void LogSink::writeWhole(int fd, const std::string &text) {
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
}

void LogSink::install() {
  // The bridge's one entry: core lines arrive there checked, and the
  // bridge's own warnings take the same road.
  Bridge::setLog([](const std::string &text) { writeWhole(STDERR_FILENO, text + '\n'); });
}

} // namespace vantorell
