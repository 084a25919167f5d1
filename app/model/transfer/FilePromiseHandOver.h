#pragma once
// Puts a finished copy (a file, or a folder with everything inside it) where
// a file promise asked for it. The copy is first
// brought next to the target under a hidden temporary name (renamed there,
// or copied and flushed when the two lie on different file systems) and then
// renamed over the target, so the target is never seen half written and a
// hand-over that fails leaves the file already there untouched. The source
// is gone afterwards. Any thread.

#include <QString>

#include <optional>

namespace vantorell {

class FilePromiseHandOver {
public:
  // Moves `source` to `target`, replacing what is there (a folder that is
  // replaced is set aside and removed only once the new one is in place).
  // None on success, else what went wrong, in the system's words with the
  // path it concerns.
  static std::optional<QString> move(const QString &source, const QString &target);
};

} // namespace vantorell
