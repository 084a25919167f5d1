/*
 * Turns a folder path into spoken words and sets them as a button's accessible description.
 */
#include "views/design/SpokenFolder.h"

#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include <QString>
#include <QWidget>

namespace vantorell {

QString spokenFolder(const QString &path) {
  if (path.isEmpty())
    return QStringLiteral("No folder chosen");
  return QStringLiteral("Now ") + ShownText::visible(homeAbbreviated(path));
}

void describeFolder(QWidget *button, const QString &path) {
  if (!button)
    return;
  const QString words = spokenFolder(path);
  // Written only when the words differ, so repeated calls send no needless change events.
  if (button->accessibleDescription() != words)
    button->setAccessibleDescription(words);
}

} // namespace vantorell
