/*
 * Chooses the folders for added photos and videos, and holds the process-wide library that
 * setShared() can replace.
 */
#include "platform/PhotosLibrary.h"

#include <QDir>
#include <QStandardPaths>

namespace vantorell {

namespace {

PhotosLibrary *installedPhotosLibrary = nullptr;

// Qt answers an empty string when it cannot determine the location; "Pictures" then gives the home
// folder plus "/Pictures". The folder is only named here, not created.
QString photosLibraryFolder(QStandardPaths::StandardLocation location, const char *fallback) {
  const QString folder = QStandardPaths::writableLocation(location);
  return folder.isEmpty() ? QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback) : folder;
}

} // namespace

QString PhotosLibrary::picturesFolder() const {
  return photosLibraryFolder(QStandardPaths::PicturesLocation, "Pictures");
}

QString PhotosLibrary::videosFolder() const { return photosLibraryFolder(QStandardPaths::MoviesLocation, "Videos"); }

PhotosLibrary &PhotosLibrary::shared() {
  static PhotosLibrary desktop;
  return installedPhotosLibrary ? *installedPhotosLibrary : desktop;
}

void PhotosLibrary::setShared(PhotosLibrary *library) { installedPhotosLibrary = library; }

} // namespace vantorell
