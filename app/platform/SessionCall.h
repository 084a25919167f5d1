#pragma once
// One call to a desktop service on a bus, sent without waiting: D-Bus
// activation starts a service that is not running yet, and `otherwise` runs
// (on the main thread, later) only when the call comes back with an error or
// the bus is not connected. Nothing blocks the caller.

#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>

namespace vantorell {

void sendSessionCall(const QDBusConnection &bus, const QDBusMessage &call, std::function<void()> otherwise);

} // namespace vantorell
