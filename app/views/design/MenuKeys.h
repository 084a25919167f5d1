#pragma once
// The keys of every menu, as this desktop's menus have them: each item shows
// a letter to choose it by (underlined), no two alike in one menu, and a menu
// opened by a key (Shift+F10, the Menu key, Space on a "…" button) opens
// with its first item current, so the arrows and Return work at once. A menu
// opened by the mouse opens with nothing current. Both are done as a menu
// shows, so menus built at any time and in any place get them. Installed once
// for the whole application. Main thread only.

#include <QObject>

class QAction;
class QMenu;

namespace vantorell {

class MenuKeys : public QObject {
  Q_OBJECT
public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();

  // Gives each shown item of `menu` a letter of its own: a letter the item's
  // text marks already when no earlier item has it, else the first free
  // letter that starts a word, else any free letter or digit of the text.
  static void giveMnemonics(QMenu &menu);
  // The letter `text` marks ("&File" → 'f'), lower-cased; null when none.
  static QChar mnemonicOf(const QString &text);
  // The first item that can be chosen: shown, enabled, no separator.
  static QAction *firstItem(const QMenu &menu);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
  // Whether the last press was a key's, not a mouse button's.
  bool m_byKey = false;
};

} // namespace vantorell
