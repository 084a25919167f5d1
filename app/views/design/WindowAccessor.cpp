#include "views/design/WindowAccessor.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vantorell {

void WindowAccessor::attach(QWidget *widget, std::function<void(QWidget *window)> onWindow) {
  if (!widget || !onWindow)
    return;
  QPointer<QWidget> guarded(widget);
  // The widget is the timer's context too, so a widget that is gone before
  // the turn cancels the call.
  QTimer::singleShot(0, widget, [guarded, onWindow = std::move(onWindow)] {
    if (!guarded)
      return;
    QWidget *window = guarded->window();
    if (!window || !window->windowHandle())
      return;
    onWindow(window);
  });
}

} // namespace vantorell
