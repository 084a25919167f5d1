#pragma once
// Return on each button of a window, as a person moving by Tab meets them:
// every shown, enabled button that takes the focus and reads as a button (a
// push button, a tool button, a button with a menu; not a check box or a
// radio button) must be pressed by Return once, as a click presses it. What
// a button does is left out: its own receivers are let go first, so that no
// sheet opens, no file goes and no menu pops up while the window is walked.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace vantorell::testing {

struct ReturnWalked {
  QStringList pressed; // the buttons Return pressed once, by name
  QStringList missed;  // the others, by name, with what Return did
};

// The name a screen reader reads for `button`, else its class.
inline QString buttonReadAs(QAbstractButton *button) {
  QAccessibleInterface *read = QAccessible::queryAccessibleInterface(button);
  QString name = read ? read->text(QAccessible::Name) : QString();
  if (name.isEmpty())
    name = button->text();
  return name + QStringLiteral(" (") + QString::fromLatin1(button->metaObject()->className()) + QLatin1Char(')');
}

inline bool readsAsButton(QAbstractButton *button) {
  QAccessibleInterface *read = QAccessible::queryAccessibleInterface(button);
  if (!read)
    return false;
  switch (read->role()) {
  case QAccessible::PushButton:
  case QAccessible::ButtonMenu:
  case QAccessible::ButtonDropDown:
  case QAccessible::ButtonDropGrid: return true;
  default: return false;
  }
}

// The buttons of `window` (a window, a sheet, a popover) a person meets now.
inline QList<QAbstractButton *> walkableButtons(QWidget *window) {
  QList<QAbstractButton *> buttons;
  for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
    if (button->isVisible() && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus) && readsAsButton(button))
      buttons << button;
  return buttons;
}

// Presses Return on each of them.
inline ReturnWalked walkReturn(QWidget *window) {
  ReturnWalked walked;
  for (QAbstractButton *button : walkableButtons(window)) {
    const QString name = buttonReadAs(button);
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::disconnect(button, &QAbstractButton::pressed, nullptr, nullptr);
    QObject::disconnect(button, &QAbstractButton::released, nullptr, nullptr);
    QObject::disconnect(button, &QAbstractButton::toggled, nullptr, nullptr);
    if (QButtonGroup *group = button->group())
      group->disconnect();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // The window has the keys, as the window manager gives them.
    if (!(window->windowFlags() & Qt::Popup) && QApplication::activeWindow() != window)
      QApplication::setActiveWindow(window);
    button->setFocus(Qt::TabFocusReason);
    if (!button->hasFocus()) {
      window->activateWindow();
      (void)QTest::qWaitForWindowActive(window);
      button->setFocus(Qt::TabFocusReason);
    }
    if (!button->hasFocus()) {
      walked.missed << name + QStringLiteral(": takes no focus");
      continue;
    }
    QTest::keyClick(button, Qt::Key_Return);
    if (clicked.count() == 1)
      walked.pressed << name;
    else
      walked.missed << name + QStringLiteral(": pressed ") + QString::number(clicked.count()) +
                           QStringLiteral(" times");
  }
  return walked;
}

} // namespace vantorell::testing
