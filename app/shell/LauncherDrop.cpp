#include "shell/LauncherDrop.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/PendingDrop.h"
#include "model/phone/PhoneCenter.h"
#include "shell/WindowRegistry.h"
#include "views/design/WindowOpener.h"

#include <QDir>
#include <QFileInfo>

namespace vantorell {

void LauncherDrop::receive(const QList<QUrl> &urls) { receive(urls, PhoneCenter::shared()); }

void LauncherDrop::receive(const QList<QUrl> &urls, const PhoneCenter &center) {
  if (urls.isEmpty())
    return;
  const WindowRegistry::Window front = WindowRegistry::shared().frontVisible();
  if (BrowserModel *model = front.model.data()) {
    // A phone that is starting, locked or busy has no folders to pick from:
    // the files wait and the window offers them once the phone is ready.
    if (!center.state().is(PhoneState::Kind::ready)) {
      PendingDrop::setUrls(urls);
      return;
    }
    const auto &location = model->location();
    if (location && location->isFolder()) {
      PendingDrop::take();
      model->copyToPhone(urls);
      return;
    }
    // A sheet already open (a copy sheet, a same-name question) is never
    // replaced: the files wait and the window offers them when it closes.
    if (model->sheet() || !model->conflicts().pending.empty()) {
      PendingDrop::setUrls(urls);
      return;
    }
    PendingDrop::take();
    model->setSheet(BrowserModel::Sheet::copyToPhone(urls));
    return;
  }
  PendingDrop::setUrls(urls);
  WindowOpener::shared().open(QStringLiteral("browser"));
}

QList<QUrl> LauncherDrop::existingFiles(const QStringList &arguments, const QString &workingFolder) {
  QList<QUrl> files;
  const QDir base(workingFolder);
  for (const QString &argument : arguments) {
    if (argument.isEmpty() || argument.startsWith(QLatin1String("--")))
      continue;
    QString path;
    if (argument.startsWith(QLatin1String("file:"))) {
      const QUrl url(argument);
      if (!url.isValid() || !url.isLocalFile())
        continue;
      path = url.toLocalFile();
    } else if (argument.contains(QLatin1String("://"))) {
      continue;
    } else {
      path = base.absoluteFilePath(argument);
    }
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.exists() || !(info.isFile() || info.isDir()))
      continue;
    files.append(QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath())));
  }
  return files;
}

} // namespace vantorell
