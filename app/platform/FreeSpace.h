#pragma once
// How many bytes a folder of this computer can still take: the free bytes of
// the volume that holds the folder, measured on its nearest existing
// ancestor (a folder not made yet, or one on a drive that went away, is
// measured where it would land). None when the volume can't be read; callers
// then skip their room check.
//
// Nothing is kept between calls. Tests install a fake.

#include <QString>

#include <optional>

namespace vantorell {

class FreeSpace {
public:
  virtual ~FreeSpace() = default;

  // The free bytes of the volume that holds `path` (a folder or a file), or
  // none when they can't be read.
  virtual std::optional<qint64> freeSpace(const QString &path) const;

  // `path` cleaned, with its last components removed while nothing exists
  // there; "/" at worst. A relative path is taken from the working folder.
  static QString nearestExistingAncestor(const QString &path);

  // The installed implementation, else the system's.
  static FreeSpace &shared();
  // Installs `freeSpace` (not owned); nullptr restores the system's.
  static void setShared(FreeSpace *freeSpace);
};

} // namespace vantorell
