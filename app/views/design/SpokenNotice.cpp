#include "views/design/SpokenNotice.h"

#include "views/design/AccessibleElement.h"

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
}

void SpokenNotice::say(const QString &words) {
  if (words.isEmpty())
    return;
  setAccessibleName(words);
  if (isHidden())
    show();
  AccessibleElement::announce(this);
}

} // namespace vantorell
