#pragma once
// Caps Lock is no Qt modifier. On X11 the key event's native modifiers carry
// the lock state; elsewhere it reads as off. Tests set it.

#include <optional>

class QKeyEvent;

namespace vantorell {

class KeyFlags {
public:
  KeyFlags() = delete;

  // Whether Caps Lock was on for `event`.
  static bool capsLock(const QKeyEvent &event);

  // Makes capsLock() answer `on` for every event; none reads the events
  // again. For tests.
  static void setCapsLockOverride(std::optional<bool> on);
};

} // namespace vantorell
