#pragma once
// The entry of "--self-test". The self-test runner fills it in; until then it
// runs no check and reports that none failed.

namespace vantorell {

class SelfTestEntry {
public:
  // Runs every check on the calling (main) thread, prints the summary line
  // and answers whether no check failed.
  static bool run();
};

} // namespace vantorell
