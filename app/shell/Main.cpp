#include "shell/Main.h"

#include "platform/UsbAgent.h"

#include <cstdio>

namespace vantorell::shell {

int main(int argc, char **argv) {
  if (argc > 1 && argv[1] == UsbAgent::kSwitch)
    UsbAgent::run();
  std::fputs("Vantorell's windows are not built yet: there is nothing to show.\n", stderr);
  return 0;
}

} // namespace vantorell::shell
