#pragma once
// Keys that a text field keeps for itself although a menu item has them as
// its shortcut: while an editable line edit (the search field, a rename
// field) has the focus, Ctrl+Backspace and Ctrl+Delete edit its text (a word
// goes), and "Delete from Phone…" does not run. Qt's line edit claims its
// other editing keys itself, but not these two. The window's keys that act
// from anywhere else in the window (Back Alt+Left, Forward Alt+Right,
// Enclosing Folder Alt+Up and Backspace, Properties Alt+Return) are kept by
// every editable text field too. Installed once for the whole application.
// Main thread only.

#include <QObject>

class QKeyEvent;

namespace vantorell {

class TextFieldKeys : public QObject {
  Q_OBJECT
public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();
  // Whether `focus` keeps the key of `event` from the shortcuts.
  static bool keeps(const QObject *focus, const QKeyEvent &event);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
};

} // namespace vantorell
