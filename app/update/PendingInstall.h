#pragma once
// The record of an install handed to the update helper at quit, kept in the
// user defaults ("updates.pendingInstall", compact JSON with "version",
// "build", "notes" and "from") until the next start reads it together with
// the helper's result file. An install whose helper couldn't be started at
// quit is recorded too, with "failure": why, for the next start to say.

#include "update/UpdateInstallerResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantorell {

struct PendingInstall {
  QString version = QStringLiteral("?"); // "?" when the record has none
  int64_t build = 0;                     // 0 when the record has none
  QStringList notes;                     // empty unless a list of texts
  QString from;
  // Why the helper didn't start; absent when it did.
  std::optional<QString> failure;

  QByteArray encode() const;
  // Reads what the defaults hold; anything unreadable gives the fallbacks.
  static PendingInstall decode(const std::optional<QByteArray> &data);

  // The helper's result file: nothing when it is missing, larger than
  // kLargestResult, not JSON or not a result.
  static std::optional<UpdateInstaller::Result> readResult(const QString &file);
  static constexpr qint64 kLargestResult = 64 * 1024;
};

} // namespace vantorell
