#pragma once
// The stand-in for a photo library on this desktop: photos go into the
// user's Pictures folder and videos into the Videos folder (the XDG user
// folders). Whether this copy of the application may add to them at all
// follows whether it runs from its installed application folder. Tests
// install a fake.

#include <QString>

namespace vantorell {

class PhotosLibrary {
public:
  virtual ~PhotosLibrary() = default;

  // Where added photos go.
  virtual QString picturesFolder() const;
  // Where added videos go.
  virtual QString videosFolder() const;
  // This copy runs from its application folder and so may ask for access.
  virtual bool canAsk() const;

  // The installed library, else the desktop's.
  static PhotosLibrary &shared();
  // Installs `library` (not owned); nullptr restores the desktop's.
  static void setShared(PhotosLibrary *library);
};

} // namespace vantorell
