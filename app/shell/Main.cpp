#include "shell/Main.h"

#include "platform/UsbAgent.h"
#include "update/UpdateHelper.h"
#include "update/UpdateInstallerOptions.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace vantorell::shell {

int main(int argc, char **argv) {
  // The update helper comes before every other mode, wherever its switch
  // stands: it gets the words from the switch on and needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], UpdateInstaller::kHelperSwitch) != 0)
      continue;
    QStringList words;
    for (int j = i; j < argc; ++j)
      words << QFile::decodeName(argv[j]);
    return UpdateInstaller::runHelper(words);
  }
  if (argc > 1 && argv[1] == UsbAgent::kSwitch)
    UsbAgent::run();
  std::fputs("Vantorell's windows are not built yet: there is nothing to show.\n", stderr);
  return 0;
}

} // namespace vantorell::shell
