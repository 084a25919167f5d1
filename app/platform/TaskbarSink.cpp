/*
 * Routes progress to the installed sink, or to a static object that does nothing, so callers of
 * shared() need no null check.
 */
#include "platform/TaskbarSink.h"

namespace vantorell {

namespace {

class NoTaskbar final : public TaskbarSink {
public:
  void show(double) override {}
  void remove() override {}
};

NoTaskbar noTaskbar;
TaskbarSink *installedTaskbarSink = nullptr;

} // namespace

TaskbarSink &TaskbarSink::shared() { return installedTaskbarSink ? *installedTaskbarSink : noTaskbar; }

void TaskbarSink::setShared(TaskbarSink *sink) { installedTaskbarSink = sink; }

} // namespace vantorell
