#pragma once
// The keys of the menu commands, as this desktop's file managers press them:
// one table that the menus, the Keyboard pane and Help all read. Each
// command's first key is the one its menu item shows. A key is the window's
// (it acts from anywhere in the window but a text field) or the file views'
// own (Return, Space, F2, Delete: the sidebar and the text fields keep
// these; the file views act on them).

#include <QKeySequence>
#include <QList>
#include <QString>

namespace vantorell {

class CommandKeys {
public:
  enum class Where { window, files };
  struct Key {
    QKeySequence sequence;
    Where where = Where::window;
  };
  struct Row {
    QString id; // the menu command's id ("open")
    QList<Key> keys;
  };

  static const QList<Row> &table();
  // All keys of a command, in order; none for a command without keys.
  static QList<Key> keys(const QString &id);
  // The key its menu item shows; empty for none.
  static QKeySequence shown(const QString &id);
  // The keys the window binds to the command's action.
  static QList<QKeySequence> windowKeys(const QString &id);
  // The command's keys as a person presses them here, ", " between two ways
  // ("Return, Ctrl+O, Ctrl+Down").
  static QString text(const QString &id);
  // Several related commands in one text: their keys paired by position
  // with " / " when each has as many ("Alt+Left / Alt+Right, Ctrl+[ / Ctrl+]"),
  // else each command's keys after the other's ("F5, Ctrl+R / Ctrl+Shift+R").
  static QString text(const QStringList &ids);
};

} // namespace vantorell
