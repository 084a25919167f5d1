/*
 * Copies files into the Pictures or Videos folder, chosen by each file's extension, and tells the
 * result in one notice. add() takes the two folder paths and starts a detached task; the task
 * checks the folders and runs copyAll() on a pool with a single thread, then posts the notice for
 * a refused folder, a failure or success. copyAll() stops at the first failure and removes the
 * copies it has made, so the notice can speak for the whole list.
 */
#include "model/transfer/PhotosImport.h"

#include "model/notices/ToastsInterface.h"
#include "model/text/Formatting.h"
#include "platform/FileSystemFacts.h"
#include "platform/PhotosLibrary.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QThreadPool>

#include <utility>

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
    // One thread runs the additions one after another, so two of them never compete for the same
    // free name.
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
    // An empty read is an error only when the file says so; an empty read without one writes
    // nothing and the loop tests for the end again.
    if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
      return source + QStringLiteral(": ") + in.errorString();
    // A short write counts as a failure too, so a full disk doesn't leave a cut-off copy that
    // passes for a whole one.
    if (target.write(buffer) != buffer.size())
      return target.fileName() + QStringLiteral(": ") + target.errorString();
  }
  // QFile buffers its writes, so the last bytes may fail only here; without this check that error
  // would be missed.
  if (!target.flush())
    return target.fileName() + QStringLiteral(": ") + target.errorString();
  return std::nullopt;
}

// What one addition came to: a folder that can't be made or written to, or
// the copy's failure and how many files were there already.
struct PhotosOutcome {
  std::optional<QString> refused;
  std::optional<QString> failure;
  int there = 0;
};

// Makes the two folders and copies `urls` into them, on the photos' own
// thread: a drive that stops answering holds that thread, never the window.
Task<void> photosRun(QList<QUrl> urls, QString pictures, QString videos) {
  // The lambda holds its own copies of the list and the paths, since it runs on another thread.
  auto copy = [urls, pictures, videos] {
    PhotosOutcome outcome;
    const FileSystemFacts &facts = FileSystemFacts::shared();
    // Both folders must be usable before the first file is copied, even when the list holds only
    // photos or only videos.
    for (const QString &folder : {pictures, videos})
      if (!facts.makeFolder(folder) || !facts.isWritable(folder)) {
        outcome.refused = folder;
        return outcome;
      }
    outcome.failure = PhotosImport::copyAll(urls, pictures, videos, &outcome.there);
    return outcome;
  };
  const PhotosOutcome outcome = co_await PhoneIO::runOn(photosPool(), copy);
  const std::optional<QString> &failure = outcome.failure;
  const int there = outcome.there;
  if (outcome.refused) {
    ToastsInterface::shared().post(photosSymbol(),
                                   QStringLiteral("Can't add to ") + *outcome.refused +
                                       QStringLiteral(". Check that folder's owner and write access."),
                                   ToastTone::failure);
    co_return;
  }
  if (failure) {
    ToastsInterface::shared().post(photosSymbol(),
                                   QStringLiteral("Not added to the Pictures and Videos folders: ") + *failure,
                                   ToastTone::failure);
    co_return;
  }
  // Without a failure each url was either copied or counted as there, so 5 urls with 2 there give
  // 3 added.
  ToastsInterface::shared().post(photosSymbol(), PhotosImport::doneText(urls.size() - there, there),
                                 ToastTone::success);
}

} // namespace

bool PhotosImport::isVideo(const QString &fileName) {
  static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                  QStringLiteral("3gp")};
  // "IMG_1.MOV" gives "mov" and is a video; a name without a dot, or one ending in a dot, is a
  // photo.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && videos.contains(fileName.mid(dot + 1).toLower());
}

// Whether `path` lies inside `folder` (both with their links resolved).
bool PhotosImport::isInside(const QString &path, const QString &folder) {
  const QString file = QFileInfo(path).canonicalFilePath();
  QString root = QFileInfo(folder).canonicalFilePath();
  // The canonical path is empty for something that doesn't exist, and that is never inside.
  if (file.isEmpty() || root.isEmpty())
    return false;
  // The closing slash keeps a sibling with the same beginning out: "/home/a/Pictures2/x.jpg"
  // doesn't start with "/home/a/Pictures/".
  if (!root.endsWith(QLatin1Char('/')))
    root += QLatin1Char('/');
  return file.startsWith(root);
}

QString PhotosImport::doneText(qsizetype added, qsizetype there) {
  const QString folders = QStringLiteral(" the Pictures and Videos folders");
  // Nothing was copied, so the sentence speaks only of the items found there; it takes "was" for 1
  // and "were" for any other count.
  if (added <= 0)
    return countPhrase(there, QStringLiteral("item")) +
           (there == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) + QStringLiteral(" in") + folders +
           QStringLiteral(" already");
  QString text =
      QStringLiteral("Added ") + countPhrase(added, QStringLiteral("item")) + QStringLiteral(" to") + folders;
  if (there > 0)
    text += QStringLiteral("; ") + sentenceLocale().toString(qlonglong(there)) +
            (there == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) + QStringLiteral(" there already");
  return text;
}

std::optional<QString> PhotosImport::copyAll(const QList<QUrl> &urls, const QString &pictures, const QString &videos,
                                             int *alreadyThere) {
  QStringList made;
  std::optional<QString> failure;
  int there = 0;
  for (const QUrl &url : urls) {
    const QString source = url.toLocalFile();
    const QString name = QFileInfo(source).fileName();
    const QString folder = isVideo(name) ? videos : pictures;
    // Photo managers already find a file that is in its own folder (a photo
    // in Pictures, a video in Videos): it is never stored twice. A video
    // inside Pictures still goes to Videos.
    if (isInside(source, folder)) {
      ++there;
      continue;
    }
    // A name taken between the look and the open is tried again.
    std::optional<QFile> target;
    for (int attempt = 0; attempt < 100 && !target; ++attempt) {
      // With "a.jpg" in the folder this gives "a 2.jpg". Copies made earlier in this call are on
      // disk by now, so two sources of the same name get different names as well.
      const QString free = freeName(name, [&folder](const QString &candidate) {
        return QFileInfo::exists(folder + QLatin1Char('/') + candidate);
      });
      target.emplace(folder + QLatin1Char('/') + free);
      // NewOnly makes the open fail when the name exists, so a file that appeared since the look
      // is not overwritten.
      if (!target->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Only a taken name is worth another attempt; any other error, such as a missing
        // permission, ends the whole call.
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
    // Noted before the copy starts, so a half-written file is removed as well when the copy fails.
    made << target->fileName();
    failure = photosCopyOne(source, *target);
    target->close();
    if (failure)
      break;
  }
  // `made` holds only files this call created, so the undo can't touch what was in the folders
  // before.
  if (failure)
    for (const QString &path : std::as_const(made))
      QFile::remove(path);
  // Filled in after a failure too, with the count reached by then.
  if (alreadyThere)
    *alreadyThere = there;
  return failure;
}

void PhotosImport::add(const QList<QUrl> &urls) {
  if (urls.isEmpty())
    return;
  // The folders are looked up here, on the caller's thread; the task gets plain paths.
  PhotosLibrary &library = PhotosLibrary::shared();
  startDetached(photosRun(urls, library.picturesFolder(), library.videosFolder()), "add files to Photos");
}

} // namespace vantorell
