#include "platform/SessionCall.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace vantorell {

void sendSessionCall(const QDBusConnection &bus, const QDBusMessage &call, std::function<void()> otherwise) {
  if (!bus.isConnected()) {
    if (otherwise)
      QTimer::singleShot(0, QCoreApplication::instance(), std::move(otherwise));
    return;
  }
  // The default timeout: a service that is started by activation gets the
  // time it needs to answer.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, otherwise = std::move(otherwise)] {
    if (watcher->isError() && otherwise)
      otherwise();
    watcher->deleteLater();
  });
}

} // namespace vantorell
