#pragma once
// How many items were imported from a phone, read through a cache of the
// import history: the file is parsed again only when its identity (device,
// inode), size or modification time changed. Views that ask at every
// refresh (the toolbar rebuilds on every selection change, the import sheet
// on every redraw) use this instead of ImportRecord::count. Main thread only.

#include <QString>

namespace vantorell {

class ImportCountCache {
public:
  // ImportRecord::count(key) of the history as it is on disk now.
  static qsizetype count(const QString &key);
  // Forgets what was read, so the next count reads the file.
  static void clear();
};

} // namespace vantorell
