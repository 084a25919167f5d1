/*
 * Passes logind's suspend and resume signal on to one callback: the constructor subscribes on the
 * system bus, and each delivery hands over its flag unchanged.
 */
#include "platform/LogindSleepSignal.h"

#include <QDBusConnection>

namespace vantorell {

LogindSleepSignal::LogindSleepSignal(std::function<void(bool starting)> heard, QObject *parent)
    : QObject(parent), m_heard(std::move(heard)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return;
  bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
              SLOT(prepareForSleep(bool)));
}

void LogindSleepSignal::prepareForSleep(bool starting) {
  // Calling an empty std::function would throw.
  if (m_heard)
    m_heard(starting);
}

} // namespace vantorell
