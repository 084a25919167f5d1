#include "views/design/FocusedButtonReturn.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace vantorell {

void FocusedButtonReturn::install() {
  static FocusedButtonReturn *installed = nullptr;
  if (installed || !QCoreApplication::instance())
    return;
  installed = new FocusedButtonReturn(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

namespace {

// Set on a button left to its own keys.
constexpr char kLeftOutProperty[] = "returnLeftOut";

} // namespace

void FocusedButtonReturn::leaveOut(QPushButton *button) {
  if (button)
    button->setProperty(kLeftOutProperty, true);
}

bool FocusedButtonReturn::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  auto *button = qobject_cast<QPushButton *>(watched);
  const auto *key = static_cast<QKeyEvent *>(event);
  const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Only a plain Return: Alt+Return and the like stay the window's keys.
  if (!button || !returnKey || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->hasFocus() ||
      !button->isEnabled() || !button->isVisible() || button->property(kLeftOutProperty).toBool())
    return QObject::eventFilter(watched, event);
  if (key->isAutoRepeat())
    return true;
  // A button with a menu opens it, as a click does.
  button->click();
  return true;
}

} // namespace vantorell
