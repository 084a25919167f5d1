#pragma once
// Removing backed-up files that are no longer on the phone from a backup
// folder on this computer: to the Trash, or, on a volume without one and
// after one question, deleted at once.
//
// The files are named by their paths relative to the backup folder, as the
// backup's own index gives them. That index can be stale, damaged or edited,
// so each path is checked before anything happens to it: only plain relative
// components, a parent folder that (links resolved) lies inside the backup
// folder and outside its ".vantorell" folder, and a regular file or a link
// itself, never a folder. A path that fails counts as not removed.
//
// Runs on the main thread and blocks it while it works.

#include "model/backup/BackupScan.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class FileOps;

class BackupCleanup {
public:
  BackupCleanup() = delete;

  // Takes the question text; true goes ahead and deletes.
  using Ask = std::function<bool(const QString &question)>;
  using Groups = QHash<QString, std::vector<BackupScan::MissingFile>>;

  // Moves the files at `locals` inside `folder` to the Trash, deleting those
  // that cannot go there once `ask` has agreed (it is asked at most once,
  // with the number of the remaining files that exist). Answers the summary
  // ("Moved 2 files to the Trash, deleted 1"), none when nothing was moved or
  // deleted.
  static std::optional<QString> remove(const QString &folder, const std::vector<QString> &locals, const QString &volume,
                                       const Ask &ask);
  static std::optional<QString> remove(const QString &folder, const std::vector<QString> &locals, const QString &volume,
                                       const Ask &ask, FileOps &ops);

  // The question before deleting, as an alert with "Cancel" (the default)
  // and "Delete", asked through Dialogs::confirmDeleteRightAway (the
  // automation's dialogs leave it for the script as the last alert and
  // answer "Cancel"); true only for "Delete".
  static bool askDelete(const QString &question);

  // The path to act on for `local` inside the backup folder whose resolved
  // path is `resolvedFolder`: the resolved parent folder and the last
  // component. None when the path is refused or its parent does not exist.
  static std::optional<QString> target(const QString &resolvedFolder, const QString &local);

  // "<storage id>:<path>".
  static QString folderKey(std::uint32_t storageId, const QString &path);
  // The folder a phone path belongs to: the path up to its last "/", or "/"
  // when that "/" is the first character or there is none.
  static QString parentPath(const QString &path);
  // The files grouped by the folder key of their parent, each group in the
  // given order.
  static Groups group(const std::vector<BackupScan::MissingFile> &files);

  // The name of the volume that holds `folder`, "This drive" when it has
  // none that can be read.
  static QString volumeName(const QString &folder);
};

} // namespace vantorell
