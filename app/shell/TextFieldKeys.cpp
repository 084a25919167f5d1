#include "shell/TextFieldKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace vantorell {

void TextFieldKeys::install() {
  static TextFieldKeys *installed = nullptr;
  if (installed || !QCoreApplication::instance())
    return;
  installed = new TextFieldKeys(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

bool TextFieldKeys::keeps(const QObject *focus, const QKeyEvent &event) {
  const auto *field = qobject_cast<const QLineEdit *>(focus);
  if (!field || field->isReadOnly())
    return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const bool wordKey = event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete;
  return (wordKey && modifiers == Qt::ControlModifier) || event.matches(QKeySequence::DeleteStartOfWord) ||
         event.matches(QKeySequence::DeleteEndOfWord);
}

bool TextFieldKeys::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ShortcutOverride && keeps(watched, *static_cast<QKeyEvent *>(event))) {
    // Accepted, the key goes to the field as a key press, not to a shortcut.
    event->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

} // namespace vantorell
