#include "platform/UsbAgent.h"

#include "platform/AppBundle.h"
#include "platform/Autostart.h"
#include "platform/LibusbArrivalSource.h"
#include "platform/RunningMarker.h"

#include <qx.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vantorell {

Q_LOGGING_CATEGORY(lcUsbAgent, "vantorell.usb-agent")

namespace {

// Starts this executable without arguments, detached from the agent. A start
// that fails is only logged.
void openApplication() {
  const QString program = UsbAgent::executable();
  if (!QProcess::startDetached(program, {}))
    qCWarning(lcUsbAgent, "%s could not be started", qUtf8Printable(program));
}

} // namespace

void UsbAgent::run() {
  int status = 1;
  {
    std::unique_ptr<LibusbArrivalSource> source = LibusbArrivalSource::create();
    if (source) {
      const RunningMarker marker;
      status = watch(*source, marker, [](std::uint16_t vendor) { return qx_is_phone_vendor(vendor); },
                     openApplication);
    }
  }
  std::exit(status);
}

int UsbAgent::watch(UsbArrivalSource &source, const RunningMarker &marker,
                    const std::function<bool(std::uint16_t)> &isPhoneVendor, const std::function<void()> &open) {
  if (!source.start())
    return 1;
  while (const std::optional<UsbBatch> batch = source.next()) {
    if (!std::any_of(batch->begin(), batch->end(), isPhoneVendor))
      continue;
    if (marker.heldByOtherThan(static_cast<qint64>(::getpid())))
      continue;
    open();
  }
  return 0;
}

bool UsbAgent::available() { return availableFor(executable()); }

bool UsbAgent::availableFor(const QString &executablePath) {
  const std::optional<AppBundle> bundle = AppBundle::forExecutable(executablePath);
  if (!bundle || bundle->identifier.isEmpty())
    return false;
  return QFileInfo(bundle->folder + QLatin1Char('/') + QLatin1String(kLaunchAgentPath)).isFile();
}

void UsbAgent::set(bool on) {
  if (on)
    Autostart::write(QLatin1String(kAutostartFile), QStringLiteral("Vantorell USB agent"),
                     {executable(), QString::fromLatin1(kSwitch.data(), qsizetype(kSwitch.size()))});
  else
    Autostart::remove(QLatin1String(kAutostartFile));
}

QString UsbAgent::executable() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? QString() : QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace vantorell
