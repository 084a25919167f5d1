/*
 * Passes logind's shutdown announcement on as poweringOff(), once watch() has subscribed on the
 * system bus.
 */
#include "update/PowerOffWatcher.h"

#include <QDBusConnection>
#include <QLoggingCategory>

namespace vantorell {

namespace {
Q_LOGGING_CATEGORY(lcPowerOff, "vantorell.update", QtInfoMsg)
} // namespace

bool PowerOffWatcher::watch() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    qCInfo(lcPowerOff, "no system bus: a power-off is not noticed by the updater");
    return false;
  }
  // The slot is looked up by its text signature at run time, so renaming prepareForShutdown or
  // changing its parameter breaks the subscription without a compile error.
  const bool connected =
      bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
                  SLOT(prepareForShutdown(bool)));
  if (!connected)
    qCInfo(lcPowerOff, "logind's PrepareForShutdown could not be watched");
  return connected;
}

void PowerOffWatcher::prepareForShutdown(bool starting) {
  if (starting)
    Q_EMIT poweringOff();
}

} // namespace vantorell
