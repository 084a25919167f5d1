#pragma once
// What a stopped copy leaves when the application quits before the copy has
// ended. "Quit and Stop" waits a moment for stopped copies to remove the file
// in progress; a slow phone can keep one from ending in time, and its hidden
// part file (".<name>.<size>-<time>.<source>.qxpart") would then be resumed
// by a later copy of the same file. Such copies are written to a journal in
// the data folder as the application quits, with the part files they were
// filling, and the next start removes those files and nothing else (links
// are not followed; other part files below the folder, a backup's included,
// stay). A folder that is not there (a drive unplugged) stays in the journal
// for a later start. The journal is read and written on one thread at a
// time: the main thread, or the one sweepInBackground starts.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vantorell {

class StoppedCopies {
public:
  struct Copy {
    QString folder;    // where the copy wrote
    QDateTime since;   // when it was asked for
    QStringList parts; // the part files it was filling, inside `folder`
  };

  // "stopped-copies.json" in the data folder.
  static QString journalPath();

  // Adds `copies` to the journal at `journal`; false when it can't be written.
  static bool record(const QString &journal, const std::vector<Copy> &copies);
  // Removes the part files of the copies in the journal; answers how many.
  // The journal keeps only the copies whose folder is missing.
  static int sweep(const QString &journal);
  // sweep, on a thread of the global pool, so that a slow or stalled drive
  // never holds the start.
  static void sweepInBackground(const QString &journal);

  // How long a copy whose folder is missing stays in the journal.
  static constexpr int kKeepDays = 30;

  // Whether `name` is a part file's name.
  static bool isPartName(const QString &name);
};

} // namespace vantorell
