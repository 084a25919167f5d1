#pragma once
// What a backup folder's manifest says of its runs, in the terms of a backup
// record: the latest run as a record's last run, and when the latest
// completed run finished.

#include "model/backuprules/BackupManifest.h"
#include "model/backuprules/BackupRecord.h"

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace vantorell {

class ManifestRuns {
public:
  ManifestRuns() = delete;

  // The furthest a manifest time is taken either way from 1970, in seconds:
  // nine tenths of what a stored record can carry, well within QDateTime.
  static constexpr std::int64_t kTimeLimit = 90'000'000'000;

  // A manifest time (whole seconds since 1970) held to kTimeLimit, in UTC.
  static QDateTime time(std::int64_t seconds);
  // `run` as a record's last run.
  static BackupRecord::LastRun lastRun(const BackupManifest::Run &run);
  // When the latest run that completed finished; none without one.
  static std::optional<QDateTime> lastCompleted(const BackupManifest &manifest);
};

} // namespace vantorell
