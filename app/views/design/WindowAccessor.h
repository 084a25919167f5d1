#pragma once

#include <functional>

class QWidget;

namespace vantorell {

// Hands the window that hosts a widget to a callback, so a view can set
// window properties: on the next turn of the event loop, once, when the
// widget still exists and its window has been created. Otherwise nothing is
// called.
class WindowAccessor {
public:
  WindowAccessor() = delete;

  static void attach(QWidget *widget, std::function<void(QWidget *window)> onWindow);
};

} // namespace vantorell
