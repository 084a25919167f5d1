#include "task/Task.h"

#include <QLoggingCategory>

#include <exception>
#include <string>

namespace vantorell {

Q_LOGGING_CATEGORY(lcTask, "vantorell.task")

namespace {

// The wrapper's frame owns the task; it frees itself when the task is over.
QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, std::string what) {
  try {
    co_await task;
  } catch (const std::exception &e) {
    qCWarning(lcTask, "%s failed: %s", what.c_str(), e.what());
  } catch (...) {
    qCWarning(lcTask, "%s failed with an unknown exception", what.c_str());
  }
}

} // namespace

void startDetached(QCoro::Task<void> &&task, const char *what) {
  // Dropping the wrapper's handle leaves its frame to finish and free itself.
  awaitAndLog(std::move(task), what ? std::string(what) : std::string("a task"));
}

} // namespace vantorell
