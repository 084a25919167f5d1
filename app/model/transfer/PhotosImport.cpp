#include "model/transfer/PhotosImport.h"

#include "model/ToastsInterface.h"
#include "model/text/Formatting.h"
#include "platform/FileSystemFacts.h"
#include "platform/PhotosLibrary.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThreadPool>

namespace vantorell {

namespace {

const QString &photosSymbol() {
  static const QString symbol = QStringLiteral("photo");
  return symbol;
}

QThreadPool *photosPool() {
  static QThreadPool *pool = [] {
    auto *made = new QThreadPool();
    made->setObjectName(QStringLiteral("vantorell.photos"));
    made->setMaxThreadCount(1);
    return made;
  }();
  return pool;
}

// Copies `source` into the new file `target`; what went wrong, if anything.
std::optional<QString> photosCopyOne(const QString &source, QFile &target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return source + QStringLiteral(": ") + in.errorString();
  QByteArray buffer;
  while (!in.atEnd()) {
    buffer = in.read(1 << 20);
    if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
      return source + QStringLiteral(": ") + in.errorString();
    if (target.write(buffer) != buffer.size())
      return target.fileName() + QStringLiteral(": ") + target.errorString();
  }
  if (!target.flush())
    return target.fileName() + QStringLiteral(": ") + target.errorString();
  return std::nullopt;
}

Task<void> photosRun(QList<QUrl> urls, QString pictures, QString videos) {
  auto copy = [urls, pictures, videos] { return PhotosImport::copyAll(urls, pictures, videos); };
  const std::optional<QString> failure = co_await PhoneIO::runOn(photosPool(), copy);
  if (failure)
    ToastsInterface::shared().post(photosSymbol(),
                                   QStringLiteral("Not added to the Pictures and Videos folders: ") + *failure,
                                   ToastTone::failure);
  else
    ToastsInterface::shared().post(photosSymbol(),
                                   QStringLiteral("Added ") + countPhrase(urls.size(), QStringLiteral("item")) +
                                       QStringLiteral(" to the Pictures and Videos folders"),
                                   ToastTone::success);
}

} // namespace

bool PhotosImport::isVideo(const QString &fileName) {
  static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                  QStringLiteral("3gp")};
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && videos.contains(fileName.mid(dot + 1).toLower());
}

// Whether `path` lies inside `folder` (both with their links resolved).
bool PhotosImport::isInside(const QString &path, const QString &folder) {
  const QString file = QFileInfo(path).canonicalFilePath();
  QString root = QFileInfo(folder).canonicalFilePath();
  if (file.isEmpty() || root.isEmpty())
    return false;
  if (!root.endsWith(QLatin1Char('/')))
    root += QLatin1Char('/');
  return file.startsWith(root);
}

std::optional<QString> PhotosImport::copyAll(const QList<QUrl> &urls, const QString &pictures, const QString &videos) {
  QStringList made;
  std::optional<QString> failure;
  for (const QUrl &url : urls) {
    const QString source = url.toLocalFile();
    // Photo managers already find a file that is in one of the folders: it
    // counts as added and is never stored twice.
    if (isInside(source, pictures) || isInside(source, videos))
      continue;
    const QString name = QFileInfo(source).fileName();
    const QString folder = isVideo(name) ? videos : pictures;
    // A name taken between the look and the open is tried again.
    std::optional<QFile> target;
    for (int attempt = 0; attempt < 100 && !target; ++attempt) {
      const QString free = freeName(name, [&folder](const QString &candidate) {
        return QFileInfo::exists(folder + QLatin1Char('/') + candidate);
      });
      target.emplace(folder + QLatin1Char('/') + free);
      if (!target->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (target->exists()) {
          target.reset();
          continue;
        }
        failure = target->fileName() + QStringLiteral(": ") + target->errorString();
        target.reset();
        break;
      }
    }
    if (failure)
      break;
    if (!target) {
      failure = folder + QLatin1Char('/') + name + QStringLiteral(": no free name");
      break;
    }
    made << target->fileName();
    failure = photosCopyOne(source, *target);
    target->close();
    if (failure)
      break;
  }
  if (failure)
    for (const QString &path : std::as_const(made))
      QFile::remove(path);
  return failure;
}

void PhotosImport::add(const QList<QUrl> &urls) {
  if (urls.isEmpty())
    return;
  PhotosLibrary &library = PhotosLibrary::shared();
  const QString pictures = library.picturesFolder();
  const QString videos = library.videosFolder();
  const FileSystemFacts &facts = FileSystemFacts::shared();
  for (const QString &folder : {pictures, videos}) {
    if (QDir().mkpath(folder) && facts.isWritable(folder))
      continue;
    ToastsInterface::shared().post(photosSymbol(),
                                   QStringLiteral("Can't add to ") + folder +
                                       QStringLiteral(". Check that folder's owner and write access."),
                                   ToastTone::failure);
    return;
  }
  startDetached(photosRun(urls, pictures, videos), "add files to Photos");
}

} // namespace vantorell
