#include "views/design/KeyboardReturn.h"

#include <QWidget>

namespace vantorell {

void giveKeyboardBack(QWidget *control) {
  if (!control || !control->isVisible())
    return;
  QWidget *window = control->window();
  if (!window->isActiveWindow())
    window->activateWindow();
  if (control->isEnabled())
    control->setFocus(Qt::OtherFocusReason);
}

} // namespace vantorell
