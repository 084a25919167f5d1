/*
 * Turns a backup job's JSON report into plain fields in one pass of the constructor. Numbers go
 * through count, texts through scanText and lists through scanList, whose callbacks build their
 * entries with the same helpers. A default leaves no trace, so a caller can't tell an absent
 * number from a reported 0.
 */
#include "model/backuprules/BackupScan.h"

#include "model/backuprules/SaturatingNumber.h"

#include <cmath>

namespace vantorell {

namespace {

// The fallback stands in only for a missing or non-text member. An empty string that is present is
// returned as it is, so a folder path of "" doesn't become "/".
QString scanText(const JSONValue &object, const QString &name, const QString &fallback) {
  const JSONValue *value = object[name];
  const QString *text = value ? value->string() : nullptr;
  return text ? *text : fallback;
}

// Each element of the list under `name` made into one entry by `make`; no
// entries when the member is not a list.
template <class T, class Make> std::vector<T> scanList(const JSONValue &report, const QString &name, Make make) {
  std::vector<T> out;
  const JSONValue *value = report[name];
  const JSONValue::Array *array = value ? value->array() : nullptr;
  if (!array)
    return out;
  out.reserve(array->size());
  // No element is skipped: one lacking its members still adds an entry of defaults, so the result
  // keeps the list's length and order.
  for (const JSONValue &element : *array)
    out.push_back(make(element));
  return out;
}

} // namespace

std::int64_t BackupScan::count(const JSONValue *value) {
  const double *number = value ? value->number() : nullptr;
  return number ? saturatingInt64(*number) : 0;
}

std::uint32_t BackupScan::storageId(const JSONValue *value) {
  const std::int64_t n = count(value);
  // Checked in 64 bits before narrowing: a bare cast would turn 4294967297 into 1, which may be
  // another storage's number.
  return n >= 0 && n <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(n) : 0;
}

BackupScan::BackupScan(const std::optional<JSONValue> &report) {
  if (!report)
    return;
  const JSONValue &r = *report;
  found = count(r[QStringLiteral("found")]);
  foundBytes = count(r[QStringLiteral("found_bytes")]);
  unchanged = count(r[QStringLiteral("unchanged")]);
  newFiles = count(r[QStringLiteral("new_files")]);
  changedFiles = count(r[QStringLiteral("changed_files")]);
  toCopyBytes = count(r[QStringLiteral("to_copy_bytes")]);
  replaced = count(r[QStringLiteral("replaced")]);
  missing = count(r[QStringLiteral("missing")]);
  missingBytes = count(r[QStringLiteral("missing_bytes")]);
  const QString kUnknownSizes = QStringLiteral("unknown_sizes");
  unknownSizes = count(r[kUnknownSizes]);

  // The callbacks capture these names by reference, which holds because scanList runs them before
  // it returns.
  const QString kStorageId = QStringLiteral("storage_id"), kPath = QStringLiteral("path"),
                kFiles = QStringLiteral("files"), kBytes = QStringLiteral("bytes"), kRoot = QStringLiteral("/");
  storages = scanList<StorageFolder>(r, QStringLiteral("storages"), [&](const JSONValue &e) {
    return StorageFolder{storageId(e[QStringLiteral("id")]), scanText(e, QStringLiteral("folder"), {}),
                         scanText(e, QStringLiteral("other_card_folder"), {})};
  });
  folders = scanList<Row>(r, QStringLiteral("folders"), [&](const JSONValue &e) {
    const JSONValue *excluded = e[QStringLiteral("excluded")];
    const bool *flag = excluded ? excluded->boolValue() : nullptr;
    // Filled by position, so the order must follow Row's declaration; two swapped counts would
    // still compile.
    return Row{storageId(e[kStorageId]),
               scanText(e, kPath, kRoot),
               count(e[kFiles]),
               count(e[kBytes]),
               count(e[QStringLiteral("to_copy_files")]),
               count(e[QStringLiteral("to_copy_bytes")]),
               flag ? *flag : false,
               count(e[kUnknownSizes])};
  });
  missingFolders = scanList<Missing>(r, QStringLiteral("missing_folders"), [&](const JSONValue &e) {
    return Missing{storageId(e[kStorageId]), scanText(e, kPath, kRoot), count(e[kFiles]), count(e[kBytes])};
  });
  missingFiles = scanList<MissingFile>(r, QStringLiteral("missing_files"), [&](const JSONValue &e) {
    return MissingFile{storageId(e[kStorageId]), scanText(e, kPath, {}), count(e[kBytes]),
                       scanText(e, QStringLiteral("local"), {})};
  });
}

// Folders compare by Row's own equality, in order: a row's toCopyBytes or excluded counts here,
// though the report's total toCopyBytes doesn't.
bool BackupScan::operator==(const BackupScan &other) const {
  return found == other.found && foundBytes == other.foundBytes && newFiles == other.newFiles &&
         changedFiles == other.changedFiles && folders == other.folders && missingFolders == other.missingFolders;
}

} // namespace vantorell
