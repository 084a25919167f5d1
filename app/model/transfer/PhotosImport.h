#pragma once
// Adds copied photos and videos to the photo library (here, the Pictures and
// Videos folders of PhotosLibrary): each file is copied in, under a free
// name beside any file already there, on a worker thread. A file already
// inside either folder counts as added and is not copied again. It only adds:
// nothing there is changed, and the files given stay where they are.
//
// One call is one step: it adds every file or none (the copies it made are
// removed again), and posts exactly one notice. Called on the main thread.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantorell {

class PhotosImport {
public:
  // Adds the local files `urls`, in order; nothing for an empty list.
  static void add(const QList<QUrl> &urls);

  // Whether a file of that name is a video ("mp4", "mov", "m4v", "3gp" in
  // any letter case); everything else is a photo.
  static bool isVideo(const QString &fileName);
  // `name` when `taken` says it is free, else "stem n.ext" for n = 2, 3, …
  template <class Taken> static QString freeName(const QString &name, Taken taken);
  // Whether `path` lies inside `folder`, links resolved.
  static bool isInside(const QString &path, const QString &folder);
  // Copies `urls` into the two folders (a photo already inside Pictures or
  // a video inside Videos is left as it is, and counted in `alreadyThere`);
  // none on success, else what went wrong (the copies made are removed
  // again). Any thread.
  static std::optional<QString> copyAll(const QList<QUrl> &urls, const QString &pictures, const QString &videos,
                                        int *alreadyThere = nullptr);
  // What the notice says once done: how many were added, and how many were
  // in their folder already.
  static QString doneText(qsizetype added, qsizetype there);
};

template <class Taken> QString PhotosImport::freeName(const QString &name, Taken taken) {
  if (!taken(name))
    return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const bool hasExtension = dot > 0;
  const QString stem = hasExtension ? name.left(dot) : name;
  const QString extension = hasExtension ? name.mid(dot) : QString();
  for (qint64 n = 2;; ++n) {
    const QString candidate = stem + QLatin1Char(' ') + QString::number(n) + extension;
    if (!taken(candidate))
      return candidate;
  }
}

} // namespace vantorell
