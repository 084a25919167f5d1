#include "platform/DockSink.h"

namespace vantorell {

namespace {

class NoDock final : public DockSink {
public:
  void show(double) override {}
  void remove() override {}
};

NoDock noDock;
DockSink *installed = nullptr;

} // namespace

DockSink &DockSink::shared() { return installed ? *installed : noDock; }

void DockSink::setShared(DockSink *sink) { installed = sink; }

} // namespace vantorell
