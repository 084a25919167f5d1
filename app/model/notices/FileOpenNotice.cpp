/*
 * Hands a file to the desktop's opener and turns a refusal into a failure toast that carries the
 * file's URL, so that the card can offer to reveal it.
 */
#include "model/notices/FileOpenNotice.h"

#include "model/notices/ToastsInterface.h"
#include "model/text/ShownText.h"
#include "platform/FileOpener.h"

#include <QFileInfo>

namespace vantorell {

void FileOpenNotice::open(const QUrl &file) {
  if (!FileOpener::shared().open(file))
    post(file);
}

void FileOpenNotice::post(const QUrl &file) {
  // The title takes just the last part of the path; the list takes the whole URL.
  ToastsInterface::shared().postRevealing(QStringLiteral("exclamationmark.triangle.fill"),
                                          title(QFileInfo(file.toLocalFile()).fileName()), ToastTone::failure, {file});
}

QString FileOpenNotice::title(const QString &name) {
  return ShownText::name(name) +
         QStringLiteral(" didn't open: no application on this computer opens this kind of file");
}

} // namespace vantorell
