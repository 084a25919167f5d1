#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "bridge/JSONValue.h"

namespace vantorell {

// The copied files and failures of a job's report, for download, upload,
// import and backup jobs alike. Import and backup reports nest their file
// lists under "transfer"; download and upload reports hold them at the top.
// Made from whatever the report holds: it never fails, a member of the wrong
// kind reads as its default.
struct TransferReport {
  struct File {
    QString source;
    QString destination;
    std::int64_t bytes = 0;
    QString outcome; // empty when the report names none
    std::optional<QString> originalName;
    bool removed = false;

    bool operator==(const File &) const = default;
  };

  struct Failure {
    QString source;
    QString message;
    std::optional<std::int64_t> code; // the MTP code, when the error has one

    bool operator==(const Failure &) const = default;
  };

  // Why an import's history could not record the files it handled
  // (the files were copied all the same).
  struct HistoryProblem {
    QString folder;  // the history's folder
    QString reason;  // "read_only", "no_permission", "disk_full" or "other"
    QString message; // the core's own words

    bool operator==(const HistoryProblem &) const = default;
  };

  std::vector<File> files;
  std::vector<Failure> failed;
  std::optional<std::int64_t> found;
  std::optional<std::int64_t> alreadyImported;
  std::optional<HistoryProblem> historyProblem;

  TransferReport() = default;
  explicit TransferReport(const std::optional<JSONValue> &report);

  // The files whose outcome is not "skipped", in order.
  std::vector<File> copied() const;
  // How many files were removed from their source.
  std::int64_t removedCount() const;
  // The files that got another name, in order.
  std::vector<File> renamed() const;

  // A report number as an integer: the fraction dropped, numbers beyond the
  // signed 64-bit range held at its ends.
  static std::int64_t integer(double number);
};

} // namespace vantorell
