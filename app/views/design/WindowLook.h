#pragma once
// What views that paint themselves ask before they pick colours that follow
// the window's activeness: is my window drawn as active? True while the
// forced active look is on for a visible ordinary window, or when the window
// really is the active one. The automation's active look turns the forced
// look on and off. Main thread only.
//
//   const bool active = WindowLook::isActive(this);

class QWidget;

namespace vantorell {

class WindowLook {
public:
  WindowLook() = delete;

  static bool isActive(const QWidget *widget);

  // Every visible ordinary window draws as the active one while on.
  static bool forcedActive();
  static void setForcedActive(bool on);
};

} // namespace vantorell
