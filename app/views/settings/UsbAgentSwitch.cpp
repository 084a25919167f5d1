/*
 * Backs the USB agent switch with its autostart entry on disk: status() opens the file anew on
 * each call and has entryEnabled() judge its text, while shared() prefers a switch installed
 * through setShared().
 */
#include "views/settings/UsbAgentSwitch.h"

#include "platform/Autostart.h"
#include "platform/UsbAgent.h"

#include <QFile>
#include <QList>

namespace vantorell {

namespace {

class AutostartUsbAgentSwitch final : public UsbAgentSwitch {
public:
  bool available() const override { return UsbAgent::available(); }
  Status status() const override {
    QFile entry(Autostart::path(QLatin1String(UsbAgent::kAutostartFile)));
    // An entry that is missing or can't be read counts as not enabled.
    if (!entry.open(QIODevice::ReadOnly))
      return Status::other;
    return entryEnabled(entry.readAll()) ? Status::enabled : Status::other;
  }
  // Takes effect at once, as a login item does: the agent starts now or ends.
  void set(bool on) override {
    // When this throws, neither call below is reached, so a running agent is left as it was.
    UsbAgent::set(on);
    if (on)
      UsbAgent::startNow();
    else
      UsbAgent::endRunning();
  }
};

UsbAgentSwitch *&installedUsbAgentSwitch() {
  static UsbAgentSwitch *installed = nullptr;
  return installed;
}

} // namespace

bool UsbAgentSwitch::entryEnabled(const QByteArray &desktopEntry) {
  bool inMainGroup = false;
  for (const QByteArray &raw : desktopEntry.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    if (line.startsWith('[')) {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (!inMainGroup || equals < 0)
      continue;
    // Spaces around the equals sign don't matter, but case does: "Hidden = true" switches the
    // entry off, "Hidden=True" doesn't. One match decides, whatever follows; empty text counts as
    // enabled.
    if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
      return false;
  }
  return true;
}

UsbAgentSwitch &UsbAgentSwitch::shared() {
  static AutostartUsbAgentSwitch autostart;
  UsbAgentSwitch *installed = installedUsbAgentSwitch();
  return installed ? *installed : autostart;
}

void UsbAgentSwitch::setShared(UsbAgentSwitch *agent) { installedUsbAgentSwitch() = agent; }

} // namespace vantorell
