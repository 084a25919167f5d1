#pragma once
// The active look for scripted pictures: while it is on, every visible
// ordinary window draws as the active window would, whether or not the
// application is in front. Widgets that Qt's style draws take the Active
// colours because each window's Inactive colour group is made a copy of its
// Active one (windows shown later while the look is on get the same); views
// that paint themselves ask WindowLook, whose forced look follows this one.
// Turning the look off gives every window its own palette back. Main thread
// only.

class QWidget;

namespace vantorell {

class ActiveLook {
public:
  ActiveLook() = delete;

  static bool isOn();
  // Turns the look on or off for every visible window.
  static void set(bool on);
  // While the look is on: activates and raises `window` unless it is the
  // active window already or cannot be activated (a popup or a tool window),
  // gives it the look again and repaints all its widgets. Nothing while off.
  static void refresh(QWidget *window);
};

} // namespace vantorell
