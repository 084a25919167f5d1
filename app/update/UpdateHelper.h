#pragma once
// The update helper's run: the executable started with "--install-update"
// waits for the old application to quit, installs the new version in its
// place, disposes of the old copy, takes over the handed-over secrets,
// writes a result file for the application's next start, relaunches it when
// asked, and logs every step. Single-threaded; needs no display.

#include "platform/ProcessLiveness.h"
#include "update/BundleReplacement.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

#include <sys/types.h>

namespace vantorell {

class Clock;
class SecretStore;

namespace UpdateInstaller {

// What the run reaches outside itself with; tests replace them.
struct HelperServices {
  std::function<bool(pid_t)> isRunning = ProcessLiveness::isRunning;
  // Monotonic time for the wait (nullptr: the shared clock), and the pause
  // between two looks at the old process.
  const Clock *clock = nullptr;
  std::function<void(std::chrono::milliseconds)> pause;
  SecretStore *secrets = nullptr; // nullptr: the system's store
  // The hand-off arrives on `input`; the answer goes to `output`, which is
  // then pointed at the null device.
  int input = 0;
  int output = 1;
  InstallTools installTools;
  std::function<void(const QString &volume, const LogAction &log)> eject;
  std::function<void(const QString &bundle, const LogAction &log)> relaunch;

  HelperServices();
};

// How long the old application may take to quit, and how often it is looked
// at meanwhile.
inline constexpr std::chrono::seconds kQuitWait{180};
inline constexpr std::chrono::milliseconds kQuitPoll{100};

// The run over the words from "--install-update" on. Answers the exit
// status: 0 installed, 1 not installed (the old application did not quit,
// or the install failed; the old version is unchanged), 64 the words do not
// describe a job (nothing read, logged or written).
int32_t runHelper(const QStringList &words, const HelperServices &services = {});

// Ejects the mounted volume ("gio mount -u") and logs how it went.
void eject(const QString &volume, const LogAction &log);

// Starts the bundle's program in a session of its own with this process's
// environment (the application's, which holds its VANTORELL_ settings and
// what it needs to reach the display) and logs "relaunched <path>". When it
// cannot be started, logs so and opens the desktop entry with "gio launch".
void relaunch(const QString &bundle, const LogAction &log);

} // namespace UpdateInstaller

} // namespace vantorell
