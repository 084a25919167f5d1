#pragma once
// Which files of a copy from the phone would land where something already
// exists on this computer. Each becomes one question of the conflict dialog.
//
// The paths tested are the ones the copy writes: each phone name becomes the
// very local name the core writes it under (Bridge::localNames: an empty
// name, ".", ".." become "_"; "/" and NUL become "_"; a name too long for the
// local file system is shortened), so a file named ".." is tested where the
// copy puts it, never in the folder above, and a long name where its
// shortened copy lands.
//
// The scan only reads. Each selected folder is walked and its files tested
// in one blocking call on the "vantorell.io" pool; a folder that cannot be
// walked contributes nothing.

#include "bridge/Entry.h"
#include "model/browser/ConflictQueue.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace vantorell {

class ConnectedPhone;

class ConflictScan {
public:
  ConflictScan() = delete;

  // The questions of copying `entries` into `destination`, in the order
  // found: selected files first-to-last, a folder's files in the walk's
  // order. Never fails.
  static QCoro::Task<std::vector<ConflictQueue::Question>> questions(std::vector<Entry> entries, QUrl destination,
                                                                     std::shared_ptr<ConnectedPhone> phone);

  // Where the copy writes the selected file `file` inside `destination`.
  static QString fileTarget(const Entry &file, const QString &destination);
  // Where the copy writes `walked`, found below the selected `folder`; empty
  // when its path does not lie below the folder's.
  static QString walkedTarget(const Entry &folder, const Entry &walked, const QString &destination);
  // The questions of a selected folder whose walk gave `walked`; tests the
  // file system on the calling thread.
  static std::vector<ConflictQueue::Question> folderQuestions(const Entry &folder, const std::vector<Entry> &walked,
                                                              const QString &destination);
  // Whether anything (file, folder, a link's target) is at `path`.
  static bool taken(const QString &path);
};

} // namespace vantorell
