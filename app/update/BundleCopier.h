#pragma once
// Copies an application bundle folder, in-process: folders, regular files
// and symbolic links, each with its permission bits and times. A link is
// copied as a link and never followed; a device, FIFO or socket stops the
// copy. Also removes such a tree again.

#include <QString>

namespace vantorell {

class BundleCopier {
public:
  // Copies the folder `source` (not a link) to `copy`, which must not exist
  // yet. On failure throws UpdateError (install): `failure`, ": ", the path
  // concerned, ": ", the system's text for the error (as strerror gives it),
  // and "."; what was copied so far is left for the caller to remove.
  static void copy(const QString &source, const QString &copy, const QString &failure);

  // Removes the item at `path`, a whole folder with everything in it, never
  // following a link; folders of ours that forbid writing are opened up
  // first. Answers 0, or the first error met.
  static int remove(const QString &path);

  // How deep folders may nest inside a bundle.
  static constexpr int kDeepestNesting = 128;
};

} // namespace vantorell
