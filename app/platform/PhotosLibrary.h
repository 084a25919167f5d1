#pragma once
// The stand-in for a photo library on this desktop: photos go into the
// user's Pictures folder and videos into the Videos folder (the XDG user
// folders). They are plain folders: every copy of the application, installed
// or not, adds to them. Tests install a fake.

#include <QString>

namespace vantorell {

class PhotosLibrary {
public:
  virtual ~PhotosLibrary() = default;

  // Where added photos go.
  virtual QString picturesFolder() const;
  // Where added videos go.
  virtual QString videosFolder() const;

  // The installed library, else the desktop's.
  static PhotosLibrary &shared();
  // Installs `library` (not owned); nullptr restores the desktop's.
  static void setShared(PhotosLibrary *library);
};

} // namespace vantorell
