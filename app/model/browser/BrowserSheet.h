#pragma once
// The sheet a browser window presents, with what that sheet needs. Its id
// tells one sheet from another: replacing a copy sheet by another copy sheet
// keeps the id "copy".

#include "bridge/Entry.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace vantorell {

struct BrowserSheet {
  enum class Kind { copyToComputer, importNew, copyToPhone, failures, conflict, backup };

  Kind kind = Kind::conflict;
  std::vector<Entry> entries; // copyToComputer: the items to copy; importNew: the items pending import
  QList<QUrl> urls;           // copyToPhone: the files and folders of this computer to copy
  std::uint64_t jobId = 0;    // failures: the transfer job whose failures are listed

  static BrowserSheet copyToComputer(std::vector<Entry> items) {
    return {Kind::copyToComputer, std::move(items), {}, 0};
  }
  static BrowserSheet importNew(std::vector<Entry> items) { return {Kind::importNew, std::move(items), {}, 0}; }
  static BrowserSheet copyToPhone(QList<QUrl> files) { return {Kind::copyToPhone, {}, std::move(files), 0}; }
  static BrowserSheet failures(std::uint64_t job) { return {Kind::failures, {}, {}, job}; }
  static BrowserSheet conflict() { return {Kind::conflict, {}, {}, 0}; }
  static BrowserSheet backup() { return {Kind::backup, {}, {}, 0}; }

  // "copy", "import", "copyToPhone", "failures" + the job id, "conflict",
  // "backup".
  QString id() const {
    switch (kind) {
    case Kind::copyToComputer: return QStringLiteral("copy");
    case Kind::importNew: return QStringLiteral("import");
    case Kind::copyToPhone: return QStringLiteral("copyToPhone");
    case Kind::failures: return QStringLiteral("failures") + QString::number(jobId);
    case Kind::conflict: return QStringLiteral("conflict");
    case Kind::backup: return QStringLiteral("backup");
    }
    return QStringLiteral("conflict");
  }

  friend bool operator==(const BrowserSheet &, const BrowserSheet &) = default;
};

} // namespace vantorell
