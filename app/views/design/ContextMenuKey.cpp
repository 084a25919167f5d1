#include "views/design/ContextMenuKey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

namespace vantorell {

void ContextMenuKey::install() {
  static ContextMenuKey *installed = nullptr;
  if (installed || !QCoreApplication::instance())
    return;
  installed = new ContextMenuKey(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

bool ContextMenuKey::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  auto *widget = qobject_cast<QWidget *>(watched);
  // Seen once, where the key arrives: the focused widget.
  if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier || !widget ||
      widget != QApplication::focusWidget())
    return QObject::eventFilter(watched, event);
  if (key->isAutoRepeat())
    return true;
  // Where a text field's cursor is, else the middle of the widget; views
  // place their menu at their chosen item themselves.
  QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  if (!widget->rect().contains(at))
    at = widget->rect().center();
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
  QCoreApplication::sendEvent(widget, &menu);
  return true;
}

} // namespace vantorell
