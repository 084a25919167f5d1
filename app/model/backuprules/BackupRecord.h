#pragma once
// One phone's backup record: where its backup lies, which of its folders the
// user left out and a summary of the latest run. Filed by the phone's store
// key in the user default "backups.v1" (see BackupStore).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantorell {

struct BackupRecord {
  // The last run listed in the backup folder's manifest.
  struct LastRun {
    QDateTime finished;
    QString state;          // "completed", "cancelled" or "stopped"
    std::int64_t files = 0; // copied plus unchanged
    std::int64_t bytes = 0; // the bytes found, as totalBytes
    std::int64_t totalFiles = 0;
    std::int64_t totalBytes = 0;
    std::int64_t failed = 0;
    bool operator==(const LastRun &) const = default;
  };

  QString serial; // the phone's store key
  QString key;    // the phone key the folder's manifest must carry
  QString name;   // the phone's display name
  QString folder; // absolute path of the backup folder
  std::optional<QString> volumeUUID;
  std::optional<QString> volumeName;
  // The folders left out, each with what its storage is, in ascending order
  // (BackupRules::storedUnticked); earlier versions kept folder keys.
  QStringList unticked;
  std::optional<LastRun> lastRun;
  std::optional<QDateTime> lastCompleted;
  // The file system the folder lay on when it was chosen or last backed up
  // into: its device ("major:minor") and its mount point. Records made
  // before these were kept have neither.
  std::optional<QString> fileSystem;
  std::optional<QString> mountPoint;
  // Phones of one placeholder serial share the store key and so this
  // record: the folders another of them backed up into before `folder` was
  // chosen, most recent first, so that each phone finds its own backup again
  // (the folder's files tell whose it is). Empty for a phone whose key names
  // it alone.
  QStringList otherFolders{};
  // The backup folder itself, as it was when a backup into it started or
  // was last found in it: its device and inode number ("device:inode").
  // A folder put in its place since is another one, whatever its path.
  std::optional<QString> folderIdentity{};

  bool operator==(const BackupRecord &) const = default;
};

} // namespace vantorell
