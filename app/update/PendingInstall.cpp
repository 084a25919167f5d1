/*
 * Turns the record of a pending install into compact JSON and back, and reads the helper's result
 * file. decode() checks each member by itself, so a damaged one falls back to its default without
 * losing the others.
 */
#include "update/PendingInstall.h"

#include "platform/StateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vantorell {

QByteArray PendingInstall::encode() const {
  QJsonObject record;
  record.insert(QStringLiteral("version"), version);
  record.insert(QStringLiteral("build"), qint64(build));
  record.insert(QStringLiteral("notes"), QJsonArray::fromStringList(notes));
  record.insert(QStringLiteral("from"), from);
  // Left out rather than written empty, since decode() takes any text here, even an empty one, as
  // a failure.
  if (failure)
    record.insert(QStringLiteral("failure"), *failure);
  return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

PendingInstall PendingInstall::decode(const std::optional<QByteArray> &data) {
  PendingInstall pending;
  if (!data)
    return pending;
  // Text that isn't a JSON object gives an empty object, so the checks below all fail and the
  // defaults stay.
  const QJsonObject record = QJsonDocument::fromJson(*data).object();
  if (const QJsonValue version = record.value(QStringLiteral("version")); version.isString())
    pending.version = version.toString();
  if (const QJsonValue build = record.value(QStringLiteral("build")); build.isDouble()) {
    // JSON numbers are read as doubles. The bound of 2^53 also keeps the cast within the 64-bit
    // range, outside which it would be undefined; 1.5 or 1e300 leaves the build at 0.
    const double number = build.toDouble();
    // Whole numbers that a double holds exactly.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 9007199254740992.0)
      pending.build = int64_t(number);
  }
  if (const QJsonValue notes = record.value(QStringLiteral("notes")); notes.isArray()) {
    QStringList texts;
    bool allText = true;
    // One entry that isn't text discards the whole list: ["a", 1] leaves notes empty, not "a"
    // alone.
    for (const QJsonValue &note : notes.toArray()) {
      allText = allText && note.isString();
      texts << note.toString();
    }
    if (allText)
      pending.notes = texts;
  }
  if (const QJsonValue from = record.value(QStringLiteral("from")); from.isString())
    pending.from = from.toString();
  if (const QJsonValue failure = record.value(QStringLiteral("failure")); failure.isString())
    pending.failure = failure.toString();
  return pending;
}

std::optional<UpdateInstaller::Result> PendingInstall::readResult(const QString &file) {
  // A regular file only, read without blocking.
  const StateFileRead read = readStateFile(file, kLargestResult);
  if (read.status != StateFileRead::Status::ok)
    return std::nullopt;
  return UpdateInstaller::Result::decode(read.bytes);
}

} // namespace vantorell
