#pragma once
// The entry of "--self-test": builds the application object on the
// offscreen platform (chosen before it exists, so a run is the same with or
// without a display), runs every check on the calling thread without an
// event loop, prints the summary line and answers whether no check failed.

namespace vantorell {

class SelfTestEntry {
public:
  static bool run();
};

} // namespace vantorell
