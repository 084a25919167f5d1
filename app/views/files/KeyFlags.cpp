#include "views/files/KeyFlags.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace vantorell {

namespace {

std::optional<bool> capsLockOverride;

// The lock bit of an X11 key event's state.
constexpr quint32 kX11LockMask = 0x2;

} // namespace

bool KeyFlags::capsLock(const QKeyEvent &event) {
  if (capsLockOverride)
    return *capsLockOverride;
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    return (event.nativeModifiers() & kX11LockMask) != 0;
  return false;
}

void KeyFlags::setCapsLockOverride(std::optional<bool> on) { capsLockOverride = on; }

} // namespace vantorell
