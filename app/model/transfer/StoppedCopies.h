#pragma once
// What a stopped copy leaves when the application quits before the copy has
// ended. "Quit and Stop" waits a moment for stopped copies to remove the file
// in progress; a slow phone can keep one from ending in time, and its hidden
// part file (".<name>.<size>-<time>.<source>.qxpart") would then be resumed
// by a later copy of the same file. Such copies are written to a journal in
// the data folder as the application quits, and the next start removes their
// part files: the files named so below the copy's folder (links are not
// followed) that were last written after the copy began. A folder that is
// not there (a drive unplugged) stays in the journal for a later start.
// Main thread.

#include <QDateTime>
#include <QString>

#include <vector>

namespace vantorell {

class StoppedCopies {
public:
  struct Copy {
    QString folder;  // where the copy wrote
    QDateTime since; // when it was asked for
  };

  // "stopped-copies.json" in the data folder.
  static QString journalPath();

  // Adds `copies` to the journal at `journal`; false when it can't be written.
  static bool record(const QString &journal, const std::vector<Copy> &copies);
  // Removes the part files of the copies in the journal; answers how many.
  // The journal keeps only the copies whose folder is missing.
  static int sweep(const QString &journal);

  // The most entries looked at below one folder, so that a start never walks
  // a whole disk.
  static constexpr int kMaxEntries = 200000;
  // How long a copy whose folder is missing stays in the journal.
  static constexpr int kKeepDays = 30;

  // Whether `name` is a part file's name.
  static bool isPartName(const QString &name);
};

} // namespace vantorell
