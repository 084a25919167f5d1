/*
 * Turns a plain Return or Enter press on a button into a click, through one event filter shared by
 * all the buttons.
 */
#include "views/transfers/PressOnReturn.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace vantorell {

namespace {

class ReturnPresses final : public QObject {
public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier, so that one is masked out; Shift+Return is
    // still let through.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->isEnabled() || !button->isVisible())
      return false;
    button->click();
    return true;
  }
};

} // namespace

void pressOnReturn(QAbstractButton *button) {
  // Holds no state, so one lasting filter serves every button.
  static ReturnPresses *const presses = new ReturnPresses;
  button->installEventFilter(presses);
}

} // namespace vantorell
