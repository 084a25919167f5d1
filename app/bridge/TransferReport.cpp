/*
 * Turns the loosely shaped JSON report of a job into typed lists of files and failures, plus the
 * counts and history problem of an import. The constructor finds the object that holds the lists
 * and passes each element to a helper that replaces missing or mistyped members with defaults. The
 * remaining methods filter or count the stored files and return copies.
 */
#include "bridge/TransferReport.h"

#include <cmath>
#include <limits>

namespace vantorell {

namespace {

QString stringOr(const JSONValue &object, const QString &key, const QString &fallback = {}) {
  const JSONValue *member = object[key];
  const QString *text = member ? member->string() : nullptr;
  return text ? *text : fallback;
}

// Takes a pointer so that a missing object and a missing or non-numeric member all give no value,
// which callers can tell from a real 0.
std::optional<std::int64_t> integerAt(const JSONValue *object, const QString &key) {
  const JSONValue *member = object ? (*object)[key] : nullptr;
  const double *number = member ? member->number() : nullptr;
  if (!number)
    return std::nullopt;
  return TransferReport::integer(*number);
}

TransferReport::File fileOf(const JSONValue &element) {
  TransferReport::File file;
  file.source = stringOr(element, QStringLiteral("source"));
  file.destination = stringOr(element, QStringLiteral("destination"));
  file.bytes = integerAt(&element, QStringLiteral("bytes")).value_or(0);
  file.outcome = stringOr(element, QStringLiteral("outcome"));
  if (const JSONValue *name = element[QStringLiteral("original_name")]; name && name->string())
    file.originalName = *name->string();
  if (const JSONValue *removed = element[QStringLiteral("removed")]; removed && removed->boolValue())
    file.removed = *removed->boolValue();
  return file;
}

TransferReport::Failure failureOf(const JSONValue &element) {
  TransferReport::Failure failure;
  failure.source = stringOr(element, QStringLiteral("source"));
  // The code stays absent when the error has none, so it is not confused with a code of 0.
  if (const JSONValue *error = element[QStringLiteral("error")]; error && error->object()) {
    failure.message = stringOr(*error, QStringLiteral("message"));
    failure.code = integerAt(error, QStringLiteral("mtp_code"));
  }
  return failure;
}

} // namespace

std::int64_t TransferReport::integer(double number) {
  if (std::isnan(number))
    return 0;
  // This bound is exact as a double, whereas the largest signed 64-bit number, 2^63 - 1, is not
  // and would round up to it.
  constexpr double end = 9223372036854775808.0; // 2^63
  if (number >= end)
    return std::numeric_limits<std::int64_t>::max();
  // Strictly less, because -2^63 itself still fits. Converting a number outside the range would be
  // undefined behaviour, so both ends are handled before the cast.
  if (number < -end)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(number); // drops the fraction
}

TransferReport::TransferReport(const std::optional<JSONValue> &report) {
  if (!report)
    return;
  const JSONValue *transfer = (*report)[QStringLiteral("transfer")];
  // Only the two lists are looked up in `root`; the counts and the history problem below are read
  // from the outer report, beside "transfer".
  const JSONValue &root = transfer ? *transfer : *report;
  if (const JSONValue *list = root[QStringLiteral("files")]; list && list->array())
    for (const JSONValue &element : *list->array())
      files.push_back(fileOf(element));
  if (const JSONValue *list = root[QStringLiteral("failed")]; list && list->array())
    for (const JSONValue &element : *list->array())
      failed.push_back(failureOf(element));
  found = integerAt(&*report, QStringLiteral("found"));
  alreadyImported = integerAt(&*report, QStringLiteral("already_imported"));
  if (const JSONValue *problem = (*report)[QStringLiteral("history_problem")]; problem && problem->object())
    historyProblem = HistoryProblem{stringOr(*problem, QStringLiteral("folder")),
                                    stringOr(*problem, QStringLiteral("reason"), QStringLiteral("other")),
                                    stringOr(*problem, QStringLiteral("message"))};
}

std::vector<TransferReport::File> TransferReport::copied() const {
  std::vector<File> out;
  // A file without an outcome counts as copied, since its empty text differs from "skipped".
  for (const File &file : files)
    if (file.outcome != QLatin1String("skipped"))
      out.push_back(file);
  return out;
}

std::int64_t TransferReport::removedCount() const {
  std::int64_t n = 0;
  for (const File &file : files)
    n += file.removed ? 1 : 0;
  return n;
}

std::vector<TransferReport::File> TransferReport::renamed() const {
  std::vector<File> out;
  for (const File &file : files)
    if (file.originalName)
      out.push_back(file);
  return out;
}

} // namespace vantorell
