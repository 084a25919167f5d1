#pragma once
// The jobs the application hands a phone's job queue (PhoneQueue::add): a
// copy to this computer, an import of the new photos and videos, a copy to
// the phone, and a backup or a backup's count run. The core's job request is
// written from them here and nowhere else; what a request leaves out is not
// sent, so the core's own defaults apply to it.
//
// Plain values: the transfer center keeps the request of each job it queued
// to send it again.

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "bridge/Decoder.h"

namespace vantorell {

// What a copy does with a file whose name is already taken where it goes.
enum class Collision { keepBoth, replace, skip };

// Phone items copied into a folder of this computer.
struct DownloadRequest {
  std::uint32_t storageId = 0; // the storage the paths lie on, unless storageIds says
  QStringList paths;           // phone paths of files and folders
  // The object handle of each path, in the order of `paths`; an item without
  // one is named by its path. Without the list every item is named by its
  // path (handles only hold within one connection).
  std::optional<std::vector<std::optional<std::uint32_t>>> handles;
  QString destination; // the folder here
  Collision collision = Collision::keepBoth;
  // Answers for single files, by phone path, over `collision`.
  QMap<QString, Collision> perFile;
  bool deleteAfter = false; // remove each item from the phone once copied
  // The copy's name, kept when the request is sent again: the job sent again
  // knows the files the copy made already, and replaces none of them. Empty:
  // a copy sent again skips the names taken.
  QString copy;
  // The storage of each path, in the order of `paths`, for a copy of items
  // lying on several storages; without it every path lies on `storageId`.
  std::optional<std::vector<std::uint32_t>> storageIds;

  bool operator==(const DownloadRequest &) const = default;
};

// The photos and videos not imported before, copied into a folder here.
struct ImportRequest {
  enum class Layout { flat, byMonth };

  QString stateFile;   // the import history
  QString destination; // the folder here
  Layout layout = Layout::flat;
  Collision collision = Collision::keepBoth;
  QStringList folders;      // the phone folders looked through, in order
  bool deleteAfter = false; // remove each item from the phone once copied

  bool operator==(const ImportRequest &) const = default;
};

// Files and folders of this computer copied into a phone folder.
struct UploadRequest {
  QStringList sources; // paths here
  std::uint32_t storageId = 0;
  QString destination; // the phone folder; "/" is the storage's root
  Collision collision = Collision::keepBoth;
  bool safeNames = true; // names the phone refuses are made safe
  // Answers for single files, by their path here, over `collision`.
  QMap<QString, Collision> perFile = {};
  // The copy's name: a request sent again under it knows the files the copy
  // sent already. Empty: the request alone.
  QString copy = {};
  // The file where the core notes each file while it is sent, so that a
  // later run settles what a send cut off by the end of this one left on the
  // phone. Empty: none.
  QString journal = {};

  bool operator==(const UploadRequest &) const = default;
};

// A phone storage's folder or file a backup leaves out.
struct ExcludeRule {
  std::uint32_t storageId = 0;
  QString path;

  bool operator==(const ExcludeRule &) const = default;
};

// The whole phone backed up into a backup folder, or only counted.
struct BackupRequest {
  QString destination; // the backup folder
  std::vector<ExcludeRule> exclude;
  QString name;          // the phone's name, as the backup records it
  bool scanOnly = false; // count what a backup would copy, copy nothing

  bool operator==(const BackupRequest &) const = default;
};

using JobRequest = std::variant<DownloadRequest, ImportRequest, UploadRequest, BackupRequest>;

// The core's job request for `request`.
Json jobRequestJson(const JobRequest &request);

} // namespace vantorell
