#include "shell/Main.h"

#include "bridge/Bridge.h"
#include "model/AppPaths.h"
#include "platform/HeapRetention.h"
#include "platform/UsbAgent.h"
#include "shell/LogSink.h"
#include "shell/SelfTestEntry.h"
#include "shell/VantorellApp.h"
#include "update/UpdateHelper.h"
#include "update/UpdateInstallerOptions.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vantorell::shell {

namespace {

// Whether one whole argument is exactly `word`.
bool mainHasSwitch(int argc, char **argv, std::string_view word) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == word)
      return true;
  return false;
}

} // namespace

int main(int argc, char **argv) {
  // The modes are decided here, in a fixed order, before anything of Qt
  // exists; none of them needs a display.
  // 1. The update helper, wherever its switch stands: it gets the words from
  //    the switch on.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], UpdateInstaller::kHelperSwitch) != 0)
      continue;
    QStringList words;
    for (int j = i; j < argc; ++j)
      words << QFile::decodeName(argv[j]);
    return UpdateInstaller::runHelper(words);
  }
  // 2. The USB watcher agent ends the process itself.
  if (mainHasSwitch(argc, argv, UsbAgent::kSwitch))
    UsbAgent::run(Bridge::isPhoneVendor);
  // 3. The self-test, synchronously.
  if (mainHasSwitch(argc, argv, "--self-test"))
    return SelfTestEntry::run() ? 0 : 1;
  // 4. The data folder's path, neither created nor tested.
  if (mainHasSwitch(argc, argv, "--paths")) {
    const QByteArray line = "data: " + AppPaths::data().toUtf8() + "\n";
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
  }
  // 5. The core's log on standard error when asked for, whatever the value.
  if (std::getenv("VANTORELL_LOG"))
    LogSink::install();
  // 6. The windows, over a heap that keeps what big folders free.
  HeapRetention::apply();
  return VantorellApp::run(argc, argv);
}

} // namespace vantorell::shell
