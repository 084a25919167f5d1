#pragma once
// The report of a backup job, read into fixed fields: what a backup would
// copy (or copied), folder by folder, and what has left the phone since the
// last backup. Reading never fails: a member that is absent or of another
// type takes its field's default.

#include "bridge/JSONValue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

struct BackupScan {
  struct StorageFolder {
    std::uint32_t id = 0;
    QString folder;
    // A memory card that proved to be another than the one of its make and
    // size backed up in this folder: that card's folder, left alone.
    QString otherCardFolder = {};
    bool operator==(const StorageFolder &) const = default;
  };

  struct Row {
    std::uint32_t storageId = 0;
    QString path = QStringLiteral("/");
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t toCopyFiles = 0;
    std::int64_t toCopyBytes = 0;
    bool excluded = false;
    std::int64_t unknownSizes = 0; // files counted in the row whose size the phone can't tell
    bool operator==(const Row &) const = default;
  };

  struct Missing {
    std::uint32_t storageId = 0;
    QString path = QStringLiteral("/");
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const Missing &) const = default;
  };

  struct MissingFile {
    std::uint32_t storageId = 0;
    QString path;
    std::int64_t bytes = 0;
    QString local; // relative to the backup folder
    bool operator==(const MissingFile &) const = default;
  };

  std::int64_t found = 0;
  std::int64_t foundBytes = 0;
  std::int64_t unchanged = 0;
  std::int64_t newFiles = 0;
  std::int64_t changedFiles = 0;
  std::int64_t toCopyBytes = 0;
  std::int64_t replaced = 0;
  std::int64_t missing = 0;
  std::int64_t missingBytes = 0;
  std::int64_t unknownSizes = 0; // found files whose size the phone can't tell
  std::vector<StorageFolder> storages;
  std::vector<Row> folders;
  std::vector<Missing> missingFolders;
  std::vector<MissingFile> missingFiles;

  BackupScan() = default;
  // Reads a job's report as the core sent it (not the nested "transfer").
  explicit BackupScan(const std::optional<JSONValue> &report);

  // Counts are numbers truncated toward zero, held to the signed 64-bit
  // range; anything else is 0. Storage ids outside 0 to 4294967295 read 0.
  static std::int64_t count(const JSONValue *value);
  static std::uint32_t storageId(const JSONValue *value);

  // Equal in found, foundBytes, newFiles, changedFiles, folders and
  // missingFolders; the other fields take no part.
  bool operator==(const BackupScan &other) const;
};

} // namespace vantorell
