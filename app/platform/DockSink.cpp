/*
 * Hands out the installed dock sink, or one that does nothing, so callers of shared() need no null
 * check.
 */
#include "platform/DockSink.h"

namespace vantorell {

namespace {

class NoDock final : public DockSink {
public:
  void show(double) override {}
  void remove() override {}
};

NoDock noDock;
DockSink *installedDockSink = nullptr;

} // namespace

DockSink &DockSink::shared() { return installedDockSink ? *installedDockSink : noDock; }

void DockSink::setShared(DockSink *sink) { installedDockSink = sink; }

} // namespace vantorell
