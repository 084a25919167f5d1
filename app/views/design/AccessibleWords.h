#pragma once
// The words a screen reader reads, kept to words:
//
// - a widget's description is plain text: a rich tooltip (plainToolTip makes
//   one so that it wraps and shows its characters as typed) is read without
//   its markup, unless the widget was given a description of its own;
// - a menu item is named by its words: the key its menu shows after a tab
//   ("Open\tReturn") is read as its key, not as part of its name.
//
// install() is called where such widgets or menus are made (plainToolTip,
// the menu builder); it installs once, on the main thread.

#include <QString>

class QAccessibleInterface;
class QAction;

namespace vantorell::AccessibleWords {

void install();

// The plain words of a tooltip or description that may be rich text.
QString plainWords(const QString &text);
// A menu item's name and key from its text: "&Open\tReturn" is "Open" and
// "Return".
QString menuItemName(const QString &text);
QString menuItemKey(const QAction &action);

} // namespace vantorell::AccessibleWords
