#pragma once

#include "platform/ReducedMotion.h"

namespace vantorell::test {

// Installs a fixed reduced-motion answer for as long as it lives; the answer
// can be changed with set().
class FakeReducedMotion {
public:
  explicit FakeReducedMotion(bool reduced) : fake_(reduced), previous_(ReducedMotion::install(&fake_)) {}
  ~FakeReducedMotion() { ReducedMotion::install(previous_); }
  FakeReducedMotion(const FakeReducedMotion &) = delete;
  FakeReducedMotion &operator=(const FakeReducedMotion &) = delete;

  void set(bool reduced) { fake_.setReduced(reduced); }
  ReducedMotion &helper() { return fake_; }

private:
  ReducedMotion fake_;
  ReducedMotion *previous_;
};

} // namespace vantorell::test
