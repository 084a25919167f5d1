#pragma once
// What the General settings pane uses of the USB watcher agent: whether this
// copy can offer it, whether it is in force, and switching it. By default the
// agent's autostart entry (platform/UsbAgent.h); tests install a fake. On
// this desktop a login item needs nobody's approval. Main thread only.

#include <QByteArray>

namespace vantorell {

class UsbAgentSwitch {
public:
  enum class Status { enabled, requiresApproval, other };

  virtual ~UsbAgentSwitch() = default;

  // UsbAgent::available().
  virtual bool available() const = 0;
  // enabled while the agent's autostart entry exists and is not marked
  // Hidden=true; never requiresApproval here.
  virtual Status status() const = 0;
  // UsbAgent::set(on). Throws std::exception whose what() is the system's
  // description of the failure.
  virtual void set(bool on) = 0;

  // Whether the agent is in force: available and enabled.
  bool inForce() const { return available() && status() == Status::enabled; }

  // Whether the text of an autostart entry leaves it switched on: no
  // "Hidden=true" in its [Desktop Entry] group.
  static bool entryEnabled(const QByteArray &desktopEntry);

  static UsbAgentSwitch &shared();
  // Installs `agent` (not owned); nullptr restores the autostart entry.
  static void setShared(UsbAgentSwitch *agent);
};

} // namespace vantorell
