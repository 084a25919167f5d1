/*
 * Filters the whole application's events to claim certain keys for editable text fields. Qt sends
 * the focused widget a ShortcutOverride before it runs a matching shortcut; eventFilter() asks
 * keeps() about it, and accepting it turns the key into an ordinary key press.
 */
#include "shell/TextFieldKeys.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vantorell {

void TextFieldKeys::install() {
  static TextFieldKeys *installed = nullptr;
  // Without an application nothing is recorded, so a later call can still install the filter.
  if (installed || !QCoreApplication::instance())
    return;
  installed = new TextFieldKeys(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

bool TextFieldKeys::keeps(const QObject *focus, const QKeyEvent &event) {
  // The keypad flag is dropped so that Alt with the keypad's Enter compares equal to plain Alt.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const int key = event.key();
  const bool windowKey =
      (modifiers == Qt::AltModifier && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                                        key == Qt::Key_Return || key == Qt::Key_Enter)) ||
      (modifiers == Qt::NoModifier && key == Qt::Key_Backspace);
  const auto *field = qobject_cast<const QLineEdit *>(focus);
  // Spin boxes and multi-line editors keep only the window's keys; the word-deleting keys below
  // are claimed for line edits alone.
  if (!field) {
    const auto *spin = qobject_cast<const QAbstractSpinBox *>(focus);
    const auto *text = qobject_cast<const QTextEdit *>(focus);
    const auto *plain = qobject_cast<const QPlainTextEdit *>(focus);
    const bool editable =
        (spin && !spin->isReadOnly()) || (text && !text->isReadOnly()) || (plain && !plain->isReadOnly());
    return editable && windowKey;
  }
  // With nothing to edit, even Backspace is left to the shortcuts.
  if (field->isReadOnly())
    return false;
  const bool wordKey = key == Qt::Key_Backspace || key == Qt::Key_Delete;
  return windowKey || (wordKey && modifiers == Qt::ControlModifier) || event.matches(QKeySequence::DeleteStartOfWord) ||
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
