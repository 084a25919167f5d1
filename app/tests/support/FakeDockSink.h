#pragma once
// Records what the Dock progress draws; installed as the shared sink for its
// lifetime, starting and ending without a bar.

#include "model/notices/DockProgress.h"
#include "platform/DockSink.h"

#include <optional>
#include <vector>

namespace vantorell::testing {

class FakeDockSink final : public DockSink {
public:
  FakeDockSink() {
    DockProgress::reset();
    DockSink::setShared(this);
  }
  ~FakeDockSink() override {
    DockSink::setShared(nullptr);
    DockProgress::reset();
  }
  FakeDockSink(const FakeDockSink &) = delete;
  FakeDockSink &operator=(const FakeDockSink &) = delete;

  void show(double value) override {
    calls.push_back(value);
    if (!bar)
      ++built;
    bar = value;
  }
  void remove() override {
    calls.push_back(std::nullopt);
    bar.reset();
  }

  // Each call in order: the value shown, or none for a removal.
  std::vector<std::optional<double>> calls;
  // The bar as drawn now, and how many times one was placed afresh.
  std::optional<double> bar;
  int built = 0;
};

} // namespace vantorell::testing
