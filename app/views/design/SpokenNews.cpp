#include "views/design/SpokenNews.h"

#include "views/design/AccessibleElement.h"

#include <QLabel>
#include <QString>

namespace vantorell {

namespace {

constexpr char kNewsName[] = "spokenNews";

} // namespace

QWidget *newsOf(const QWidget *near) {
  if (!near)
    return nullptr;
  return near->window()->findChild<QLabel *>(QString::fromLatin1(kNewsName), Qt::FindDirectChildrenOnly);
}

void sayNews(QWidget *near, const QString &words) {
  if (!near || words.isEmpty())
    return;
  QWidget *window = near->window();
  auto *news = static_cast<QLabel *>(newsOf(near));
  if (!news) {
    news = new QLabel(window);
    // Read as a notice comes: a screen reader here reads a label that comes
    // into sight only as part of what holds it.
    AccessibleElement::setRole(news, QAccessible::Notification);
    news->setObjectName(QString::fromLatin1(kNewsName));
    news->setAttribute(Qt::WA_TransparentForMouseEvents);
    news->setFocusPolicy(Qt::NoFocus);
    news->setGeometry(0, 0, 1, 1);
    news->lower();
  }
  // Named before it first shows, and shown once told: a notice that comes
  // into sight without words is read as an empty one ("notification"), and
  // one not yet shown is read as it shows.
  news->setAccessibleName(words);
  AccessibleElement::announce(news);
  if (news->isHidden())
    news->show();
}

} // namespace vantorell
