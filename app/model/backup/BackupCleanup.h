#pragma once
// The clean-up of backed-up files that are no longer on the phone: the model
// of the clean-up sheet, and the removal itself.
//
// One model per open clean-up sheet, made and owned by the sheet, over the
// backup sheet's model. It keeps the missing folders and files of the last
// finished scan together with the backup folder they were taken for, and the
// folders ticked for removal and opened to list their files. Whenever the
// scan, phone or folder changes, the ticks and open folders are emptied and
// list and folder are taken afresh from a finished scan (none while the scan
// is not finished), so files of one backup are never looked for in another
// backup's folder. The sheet shows it and calls it; while the sheet is on
// screen, the shell's window registry knows it for the automation.
//
// The removal moves files from a backup folder on this computer to the
// Trash, or, on a volume without one and after one question, deletes them at
// once.
//
// The files are named by their paths relative to the backup folder, as the
// backup's own index gives them. That index can be stale, damaged or edited,
// so each path is checked before anything happens to it: only plain relative
// components, a parent folder that (links resolved) lies inside the backup
// folder and outside its ".vantorell" folder, and a regular file or a link
// itself, never a folder. A path that fails counts as not removed.
//
// Runs on the main thread and blocks it while it works.

#include "model/backuprules/BackupScan.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class BackupSheetModel;
class FileOps;

class BackupCleanup : public QObject {
  Q_OBJECT
public:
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

  // Why nothing may be removed from `folder` now: a link stands at its place,
  // or another folder than the one `identity` tells (BackupStore::
  // folderIdentity, when known) took it. None while it is the folder.
  static std::optional<QString> replaced(const QString &folder, const std::optional<QString> &identity);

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
  // The folder key of a missing folder.
  static QString key(const BackupScan::Missing &folder);

  // ---- the model of one open clean-up sheet ----
  // Takes the list of `sheet`'s scan when it is finished.
  explicit BackupCleanup(BackupSheetModel *sheet, QObject *parent = nullptr);

  // The folders ticked for removal and the folders whose files are listed,
  // by folder key.
  const QSet<QString> &ticked() const { return m_ticked; }
  const QSet<QString> &open() const { return m_open; }
  // The missing files grouped by folder key, the backup folder they lie in
  // and the missing folders, all of one finished scan.
  const Groups &files() const { return m_files; }
  const QString &filesFolder() const { return m_filesFolder; }
  const std::vector<BackupScan::Missing> &missingFolders() const { return m_folders; }
  // The missing folders that are ticked, in the scan's order.
  std::vector<BackupScan::Missing> chosen() const;

  // ---- what the sheet shows ----
  QString title() const;
  QString subtitle() const;
  QString status() const;
  QString moveTitle() const;
  // The move is offered while a folder is ticked; otherwise its help says why.
  bool canMove() const;
  QString moveHelp() const;
  // The folder's storage name and path, as the backup sheet labels it; where
  // the backup keeps the storage in a folder of another name (a second card
  // put in the same slot: "SD card 2"), that folder's name in place of the
  // storage's, so that the label names the card the files came from.
  QString label(const BackupScan::Missing &folder) const;

  // ---- actions ----
  void toggle(const QString &key);
  void toggleOpen(const QString &key);
  // Ticks every missing folder.
  void tickAll();
  // Moves the files of `folders` to the Trash; with a summary, posts it,
  // emits removed() and lets the backup sheet's model count again. Answers
  // whether there was a summary.
  bool trash(const std::vector<BackupScan::Missing> &folders);
  // Opens the folder of the first chosen file, else the backup folder.
  void showInFileManager();

Q_SIGNALS:
  // The ticks, the open folders, the list or the phone changed.
  void changed();
  // A removal ended with its summary posted: the sheet closes.
  void removed();

private:
  void retake();
  void forget();

  QPointer<BackupSheetModel> m_sheet;
  QSet<QString> m_ticked;
  QSet<QString> m_open;
  Groups m_files;
  QString m_filesFolder;
  // That folder itself as the count found it (BackupStore::folderIdentity).
  std::optional<QString> m_filesFolderIdentity;
  std::vector<BackupScan::Missing> m_folders;     // of the scan the files came from
  QHash<std::uint32_t, QString> m_storageFolders; // the scan's storage ids and their folders in the backup
  std::int64_t m_missing = 0;
  std::int64_t m_missingBytes = 0;
};

} // namespace vantorell
