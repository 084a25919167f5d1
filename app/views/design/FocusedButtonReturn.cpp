/*
 * Filters the whole application's events and turns a plain Return or Enter on a focused button
 * into a click. The filter sees a key press before its receiver does, so a press it consumes never
 * reaches the button or its dialog; whatever fails a test passes on unchanged.
 */
#include "views/design/FocusedButtonReturn.h"

#include "views/design/AccessibleElement.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRadioButton>

namespace vantorell {

void FocusedButtonReturn::install() {
  static FocusedButtonReturn *installed = nullptr;
  // Before the application object exists this does nothing, and a later call can still install the
  // filter.
  if (installed || !QCoreApplication::instance())
    return;
  installed = new FocusedButtonReturn(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

bool FocusedButtonReturn::answersReturn(const QAbstractButton &button) {
  // The class is tested first, then the given role, which catches other buttons that present
  // themselves as check boxes or radio buttons.
  if (qobject_cast<const QCheckBox *>(&button) || qobject_cast<const QRadioButton *>(&button))
    return false;
  const QAccessible::Role role = AccessibleElement::givenRole(&button);
  return role != QAccessible::CheckBox && role != QAccessible::RadioButton;
}

bool FocusedButtonReturn::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (!returnKey)
    return QObject::eventFilter(watched, event);
  auto *button = qobject_cast<QAbstractButton *>(watched);
  // Only a plain Return: Alt+Return and the like stay the window's keys.
  if (!button || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->hasFocus() ||
      !button->isEnabled() || !button->isVisible() || !answersReturn(*button))
    return QObject::eventFilter(watched, event);
  // Repeats of a held key are swallowed, so one press clicks once and the repeats do not reach the
  // dialog.
  if (key->isAutoRepeat())
    return true;
  // A button with a menu opens it, as a click does.
  button->click();
  // The button is not touched after click(), since a click handler may have deleted it.
  return true;
}

} // namespace vantorell
