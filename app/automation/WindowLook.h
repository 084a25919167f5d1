#pragma once
// What views that paint themselves ask before they pick colours that follow
// the window's activeness: is my window drawn as active? True while the
// active look is on for a visible ordinary window, or when the window really
// is the active one.
//
//   const bool active = WindowLook::isActive(this);

class QWidget;

namespace vantorell {

class WindowLook {
public:
  WindowLook() = delete;

  static bool isActive(const QWidget *widget);
};

} // namespace vantorell
