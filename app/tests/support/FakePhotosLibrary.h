#pragma once
// A photo library in a temporary folder: "Pictures" and "Videos" below it,
// made on first use. Installed as the shared library for its lifetime.

#include "platform/PhotosLibrary.h"

#include <QTemporaryDir>

namespace vantorell::testing {

class FakePhotosLibrary final : public PhotosLibrary {
public:
  FakePhotosLibrary() { PhotosLibrary::setShared(this); }
  ~FakePhotosLibrary() override { PhotosLibrary::setShared(nullptr); }
  FakePhotosLibrary(const FakePhotosLibrary &) = delete;
  FakePhotosLibrary &operator=(const FakePhotosLibrary &) = delete;

  QString picturesFolder() const override { return root.filePath(QStringLiteral("Pictures")); }
  QString videosFolder() const override { return root.filePath(QStringLiteral("Videos")); }

  QTemporaryDir root;
};

} // namespace vantorell::testing
