#include "shell/LogSink.h"

#include "bridge/CallbackBox.h"

#include "qx.h"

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

void LogSink::callback(void *context, std::uint8_t level, const char *message) noexcept {
  if (!context || !message)
    return;
  try {
    const auto box = CallbackBox::find(context);
    if (!box)
      return;
    // The box's closure adds the line feed and writes.
    box->call("[" + std::to_string(int(level)) + "] " + message);
  } catch (...) {
  }
}

void LogSink::install() {
  void *context = CallbackBox::registerCall([](const std::string &text) { writeWhole(STDERR_FILENO, text + '\n'); });
  qx_set_log_callback(&LogSink::callback, context, kMaxLevel);
}

} // namespace vantorell
