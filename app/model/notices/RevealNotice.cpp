/*
 * Forwards reveal requests to the platform's Reveal and words the failure toast; showItems()
 * passes post() along as a callback, while openFolder() checks the result itself.
 */
#include "model/notices/RevealNotice.h"

#include "model/notices/ToastsInterface.h"
#include "platform/Reveal.h"

#include <QDir>

namespace vantorell {

void RevealNotice::showItems(const QList<QUrl> &items) { Reveal::shared().showItems(items, &RevealNotice::post); }

void RevealNotice::openFolder(const QUrl &folder) {
  if (!Reveal::shared().openFolder(folder))
    post(folder);
}

void RevealNotice::post(const QUrl &folder) {
  // For a root such as "/" dirName() is empty, and the message names the whole path instead.
  const QString name = QDir(folder.toLocalFile()).dirName();
  ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("No file manager could open \u201C") +
                                     (name.isEmpty() ? folder.toLocalFile() : name) + QStringLiteral("\u201D."),
                                 ToastTone::failure);
}

} // namespace vantorell
