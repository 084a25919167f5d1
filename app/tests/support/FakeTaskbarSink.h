#pragma once
// Records what the taskbar progress draws; installed as the shared sink for its
// lifetime, starting and ending without a bar.

#include "model/notices/TaskbarProgress.h"
#include "platform/TaskbarSink.h"

#include <optional>
#include <vector>

namespace vantorell::testing {

class FakeTaskbarSink final : public TaskbarSink {
public:
  FakeTaskbarSink() {
    TaskbarProgress::reset();
    TaskbarSink::setShared(this);
  }
  ~FakeTaskbarSink() override {
    TaskbarSink::setShared(nullptr);
    TaskbarProgress::reset();
  }
  FakeTaskbarSink(const FakeTaskbarSink &) = delete;
  FakeTaskbarSink &operator=(const FakeTaskbarSink &) = delete;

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
