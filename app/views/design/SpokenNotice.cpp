/*
 * Speaks words through a one-pixel label, either now or once its parent shows in the active
 * window. sayWhenHeard() puts the words in m_waiting; sayWaiting() tries them at once, and
 * eventFilter() tries again later.
 */
#include "views/design/SpokenNotice.h"

#include "views/design/AccessibleElement.h"

#include <QEvent>

#include <utility>

namespace vantorell {

SpokenNotice::SpokenNotice(QWidget *parent) : QLabel(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(0, 0, 1, 1);
  lower();
  AccessibleElement::setRole(this, QAccessible::Notification);
  // Shown first with its first words: a notice in sight without words
  // would be read as an empty one.
  hide();
  if (parent)
    parent->installEventFilter(this);
}

void SpokenNotice::say(const QString &words) {
  if (words.isEmpty())
    return;
  setAccessibleName(words);
  if (isHidden())
    show();
  AccessibleElement::announce(this);
}

void SpokenNotice::sayWhenHeard(const QString &words) {
  m_waiting = words;
  sayWaiting();
}

void SpokenNotice::sayWaiting() {
  QWidget *told = parentWidget();
  if (!told)
    return;
  if (m_window != told->window()) {
    if (m_window)
      m_window->removeEventFilter(this);
    m_window = told->window();
    m_window->installEventFilter(this);
  }
  if (m_waiting.isEmpty() || !told->isVisible() || !m_window->isActiveWindow())
    return;
  // Emptied as they are taken, so the next activation does not repeat them.
  say(std::exchange(m_waiting, {}));
}

bool SpokenNotice::eventFilter(QObject *watched, QEvent *event) {
  // Showing and activation can come in either order, so each of them tries again; sayWaiting()
  // checks that both hold.
  if ((watched == parentWidget() && event->type() == QEvent::Show) ||
      (watched == m_window && event->type() == QEvent::WindowActivate))
    sayWaiting();
  return QLabel::eventFilter(watched, event);
}

} // namespace vantorell
