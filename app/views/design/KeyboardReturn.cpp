#include "views/design/KeyboardReturn.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vantorell {

namespace {

void focusIn(QWidget *control) {
  if (control->isVisible() && control->isEnabled())
    control->setFocus(Qt::OtherFocusReason);
}

} // namespace

void giveKeyboardBack(QWidget *control) {
  if (!control || !control->isVisible())
    return;
  QWidget *window = control->window();
  if (!window->isActiveWindow())
    window->activateWindow();
  focusIn(control);
  if (window->isActiveWindow())
    return;
  // The panel's window may still be going: the window manager then gives
  // the keyboard to this window without telling the application again, and
  // the keys reach no control. Once the panel is gone, a window that the
  // application still counts as inactive while none is active is made
  // active here.
  const QPointer<QWidget> target(control);
  QTimer::singleShot(100, control, [target] {
    if (!target || !target->isVisible())
      return;
    QWidget *shown = target->window();
    if (!shown->isActiveWindow() && !QApplication::activeWindow() && !shown->isMinimized()) {
      shown->activateWindow();
      QApplication::setActiveWindow(shown);
    }
    // A control that took the keys since (the name field of a folder the
    // next command made) keeps them: taken from it, that field would end.
    if (const QWidget *now = shown->focusWidget(); !now || now == target)
      focusIn(target);
  });
}

} // namespace vantorell
