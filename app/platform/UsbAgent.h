#pragma once
// The USB watcher agent: the same executable, started at login with
// "--usb-agent", waits for USB devices to appear and opens the application
// when a phone maker's device arrives and the application is not running.
// The settings pane switches it on and off with set() and offers the choice
// only when available() is true.

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vantorell {

class RunningMarker;
class UsbArrivalSource;

class UsbAgent {
public:
  // The switch that starts the agent.
  static constexpr std::string_view kSwitch = "--usb-agent";
  // The agent's launch description inside the install folder; the
  // installer's own file, naming the switch.
  static constexpr char kLaunchAgentPath[] = "Contents/Library/LaunchAgents/com.kelvra.vantorell.usb-agent.plist";
  // The autostart entry set() writes.
  static constexpr char kAutostartFile[] = "com.kelvra.vantorell.usb-agent.desktop";

  // Watches USB through libusb until the watch ends, then ends the process:
  // status 1 when libusb cannot start or arrivals cannot be watched, 0 when
  // the watch ends. `isPhoneVendor` tells a phone maker's device (the core's
  // list of makers, handed in by the caller).
  [[noreturn]] static void run(const std::function<bool(std::uint16_t)> &isPhoneVendor);

  // True when this executable runs from an install folder with a bundle
  // identifier that holds the launch description; false for a bare
  // executable such as the build tree's.
  static bool available();
  static bool availableFor(const QString &executablePath);

  // Writes (true) or removes (false) the autostart entry that starts this
  // executable with the switch at login. Throws std::system_error.
  static void set(bool on);

  // Starts the agent of this executable now, detached, unless one already
  // runs; a start that fails is only logged.
  static void startNow();
  // Asks every running agent of this user and this executable to end.
  static void endRunning();
  // The process ids under `procRoot` of the agents of `executablePath` that
  // run as `uid`: processes whose program is that executable and whose first
  // argument is the switch.
  static std::vector<std::int64_t> runningAgents(const QString &procRoot, const QString &executablePath, uint uid);

  // The agent's loop over `source`, answering the exit status: the first
  // drain opens nothing; after it, each batch that holds a device of a phone
  // maker (`isPhoneVendor`) opens the application once through `open`, unless
  // `marker` names a live process other than this one.
  static int watch(UsbArrivalSource &source, const RunningMarker &marker,
                   const std::function<bool(std::uint16_t)> &isPhoneVendor, const std::function<void()> &open);

  // This process's executable, resolved.
  static QString executable();
};

} // namespace vantorell
