#pragma once
// One row of the backup checklist: a top folder of a phone storage with what
// a count run found in it. Its id is its folder key: the storage id in
// decimal, ":" and the top folder ("65537:/DCIM", "65537:/" for the files at
// the storage's root).

#include <QString>

#include <cstdint>

namespace vantorell {

struct BackupFolder {
  std::uint32_t storageId = 0;
  QString top;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::int64_t toCopyFiles = 0;
  std::int64_t toCopyBytes = 0;
  bool counted = false;          // the counts come from a finished count run
  std::int64_t unknownSizes = 0; // files counted whose size the phone can't tell

  QString id() const { return key(storageId, top); }
  static QString key(std::uint32_t storageId, const QString &top) {
    return QString::number(storageId) + QLatin1Char(':') + top;
  }
  bool operator==(const BackupFolder &) const = default;
};

} // namespace vantorell
