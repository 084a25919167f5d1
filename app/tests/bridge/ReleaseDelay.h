// Shortens (or lengthens) the release delay of callback boxes for one test.
#pragma once

#include <chrono>

#include "bridge/CallbackBox.h"

namespace vantorell::bridgetest {

class ReleaseDelay {
public:
  explicit ReleaseDelay(std::chrono::milliseconds delay) : saved_(CallbackBox::releaseDelay()) {
    CallbackBox::setReleaseDelay(delay);
  }
  ~ReleaseDelay() { CallbackBox::setReleaseDelay(saved_); }
  ReleaseDelay(const ReleaseDelay &) = delete;
  ReleaseDelay &operator=(const ReleaseDelay &) = delete;

private:
  std::chrono::milliseconds saved_;
};

} // namespace vantorell::bridgetest
