#include "shell/Main.h"

#include <cstdio>

namespace vantorell::shell {

int main(int, char **) {
  std::fputs("Vantorell's windows are not built yet: there is nothing to show.\n", stderr);
  return 0;
}

} // namespace vantorell::shell
