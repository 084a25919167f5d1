/*
 * An application-wide event filter notes whether the last input came from a key or the mouse, and
 * acts when a QMenu receives its Show event. It then rewrites the item texts so that their letters
 * differ and, for a menu opened by key that is no submenu, makes an item current. Texts are taken
 * apart into shown characters, marked position and keys column and put together again, so
 * shortcuts and literal ampersands survive the rewriting.
 */
#include "views/design/MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSet>

namespace vantorell {

namespace {

// An item's text: what it shows, the position of its marked letter (-1:
// none) and what follows the tab (the keys' column).
struct MenuText {
  QString shown;
  qsizetype marked = -1;
  QString keys;
};

// Only the first single "&" marks a letter; "&&" is a literal ampersand, and a lone "&" at the
// very end stays as text. "Save && &Quit\tCtrl+Q" gives shown "Save & Quit", marked 7 and keys
// "\tCtrl+Q", with the tab kept so that the parts can simply be joined again.
MenuText menuText(const QString &text) {
  MenuText parsed;
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  const QString label = tab < 0 ? text : text.left(tab);
  if (tab >= 0)
    parsed.keys = text.mid(tab);
  for (qsizetype k = 0; k < label.size(); ++k) {
    if (label[k] == QLatin1Char('&') && k + 1 < label.size()) {
      ++k;
      if (label[k] != QLatin1Char('&') && parsed.marked < 0)
        parsed.marked = parsed.shown.size();
    }
    parsed.shown += label[k];
  }
  return parsed;
}

// The inverse of menuText: literal ampersands are doubled again, or they would be read as marks. A
// `marked` of -1 matches no position and gives a text without a letter.
QString menuTextWith(const MenuText &text, qsizetype marked) {
  QString label;
  for (qsizetype k = 0; k < text.shown.size(); ++k) {
    if (k == marked)
      label += QLatin1Char('&');
    label += text.shown[k];
    if (text.shown[k] == QLatin1Char('&'))
      label += QLatin1Char('&');
  }
  return label + text.keys;
}

bool menuLetter(QChar c) { return c.isLetterOrNumber(); }

// The items that take part: shown, with a text.
QList<QAction *> menuItems(const QMenu &menu) {
  QList<QAction *> items;
  for (QAction *action : menu.actions())
    if (!action->isSeparator() && action->isVisible() && !action->text().isEmpty())
      items << action;
  return items;
}

} // namespace

void MenuKeys::install() {
  static MenuKeys *installed = nullptr;
  if (installed || !QCoreApplication::instance())
    return;
  // The filter is a child of the application object and is destroyed with it. Without an
  // application nothing is remembered, so a later call can still install it.
  installed = new MenuKeys(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

QChar MenuKeys::mnemonicOf(const QString &text) {
  const MenuText parsed = menuText(text);
  return parsed.marked < 0 ? QChar() : parsed.shown[parsed.marked].toLower();
}

void MenuKeys::giveMnemonics(QMenu &menu) {
  const QList<QAction *> items = menuItems(menu);
  QSet<QChar> taken;
  QList<QAction *> unmarked;
  // The letters the texts mark themselves come first, each once.
  for (QAction *action : items) {
    const QChar letter = mnemonicOf(action->text());
    // All letters to be kept are collected before any is handed out, so a new one cannot take a
    // later item's own. With "&Copy" and "&Cut" the first keeps c; the second becomes "C&ut" if u
    // is free.
    if (!letter.isNull() && menuLetter(letter) && !taken.contains(letter))
      taken.insert(letter);
    else
      unmarked << action;
  }
  for (QAction *action : std::as_const(unmarked)) {
    const MenuText text = menuText(action->text());
    qsizetype chosen = -1;
    const auto free = [&](qsizetype k) {
      return menuLetter(text.shown[k]) && !taken.contains(text.shown[k].toLower());
    };
    for (qsizetype k = 0; k < text.shown.size() && chosen < 0; ++k)
      if ((k == 0 || !menuLetter(text.shown[k - 1])) && free(k))
        chosen = k;
    for (qsizetype k = 0; k < text.shown.size() && chosen < 0; ++k)
      if (free(k))
        chosen = k;
    // When no character is free, `chosen` stays -1 and the item loses the duplicate mark it may
    // have had.
    if (chosen >= 0)
      taken.insert(text.shown[chosen].toLower());
    const QString wanted = menuTextWith(text, chosen);
    if (wanted != action->text())
      action->setText(wanted);
  }
}

QAction *MenuKeys::firstItem(const QMenu &menu) {
  for (QAction *action : menu.actions())
    if (!action->isSeparator() && action->isVisible() && action->isEnabled())
      return action;
  return nullptr;
}

bool MenuKeys::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::KeyPress: m_byKey = true; break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: m_byKey = false; break;
  // A context menu request names its own cause, which replaces what the last press said.
  case QEvent::ContextMenu:
    m_byKey = static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard;
    break;
  case QEvent::Show:
    if (auto *menu = qobject_cast<QMenu *>(watched)) {
      giveMnemonics(*menu);
      // A submenu opened by a key starts on its first item by itself; one
      // opened by pointing starts on none.
      bool submenu = false;
      // A submenu's action sits in another QMenu, while that of a menu in a menu bar belongs to
      // the bar, which is no QMenu and so does not count here.
      for (QObject *owner : menu->menuAction()->associatedObjects())
        submenu = submenu || qobject_cast<QMenu *>(owner);
      if (m_byKey && !submenu && !menu->activeAction())
        if (QAction *first = firstItem(*menu))
          menu->setActiveAction(first);
    }
    break;
  default: break;
  }
  // The base filter answers false, so the events noted above still reach their targets.
  return QObject::eventFilter(watched, event);
}

} // namespace vantorell
