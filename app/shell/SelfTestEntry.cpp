#include "shell/SelfTestEntry.h"

#include <cstdio>

namespace vantorell {

bool SelfTestEntry::run() {
  std::fputs("Self-test: 0 passed, 0 failed\n", stdout);
  std::fflush(stdout);
  return true;
}

} // namespace vantorell
