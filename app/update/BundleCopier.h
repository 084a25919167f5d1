#pragma once
// Copies an application bundle folder, in-process: folders, regular files
// and symbolic links, each with its permission bits and times. A link is
// copied as a link and never followed; a device, FIFO or socket stops the
// copy. Also removes such a tree again.

#include <QString>

#include <optional>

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
  // Removes the item `relative` ("Updates/staged") inside the folder `base`
  // as remove() does, reaching it one folder at a time without following a
  // link, `base` itself included: an item that is a link is removed as a
  // link, but a link on the way to it is never entered and nothing is
  // removed through it (ELOOP). Answers 0 (also when nothing is there), or
  // the first error met.
  static int removeInside(const QString &base, const QString &relative);
  // The first of `base` and the folders of `relative` below it that is a
  // link (or no folder): its path; nothing when each is a real folder, is
  // missing or can't be opened for another reason (no permission).
  static std::optional<QString> linkOnTheWay(const QString &base, const QString &relative);

  // How deep folders may nest inside a bundle.
  static constexpr int kDeepestNesting = 128;
};

} // namespace vantorell
