/*
 * Works on the import history straight from disk, with no state kept between calls. count() and
 * remove() parse the whole file through readHistory(), which turns a failure into an empty object,
 * so both then end early at the absent "devices" member. lastImport() takes the file's
 * modification time and parses nothing.
 */
#include "model/ImportRecord.h"

#include "model/AppPaths.h"
#include "model/UnicodeText.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

namespace vantorell {

Q_LOGGING_CATEGORY(lcImportRecord, "vantorell.imports")

namespace {

// Keeps the members in their order, so a rewrite changes only what it must.
using OrderedJson = nlohmann::ordered_json;

// The history's top-level object; an empty object when the file is missing,
// unreadable, malformed or not an object.
OrderedJson readHistory(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return OrderedJson::object();
  const QByteArray bytes = file.readAll();
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  OrderedJson history = OrderedJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (history.is_discarded() || !history.is_object())
    return OrderedJson::object();
  return history;
}

bool sameKey(const std::string &member, const QString &key) { return sameText(QString::fromStdString(member), key); }

} // namespace

QString ImportRecord::historyPath() { return AppPaths::data() + QStringLiteral("/imports.json"); }

std::optional<QDateTime> ImportRecord::lastImport() {
  const QFileInfo info(historyPath());
  if (!info.exists())
    return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid())
    return std::nullopt;
  return modified;
}

qsizetype ImportRecord::count(const QString &key) {
  const OrderedJson history = readHistory(historyPath());
  const auto devices = history.find("devices");
  if (devices == history.end() || !devices->is_object())
    return 0;
  // With {"devices": {"a": [1, 2, 3]}}, count("a") is 3. The first matching member decides, and
  // one that holds no array counts as 0.
  for (const auto &[member, items] : devices->items())
    if (sameKey(member, key))
      return items.is_array() ? qsizetype(items.size()) : 0;
  return 0;
}

void ImportRecord::remove(const QString &key) {
  const QString path = historyPath();
  OrderedJson history = readHistory(path);
  const auto devices = history.find("devices");
  if (devices == history.end() || !devices->is_object())
    return;
  // erase() returns the position of the next member, so the loop steps on by itself only when
  // nothing was erased. It goes on after a match.
  for (auto member = devices->begin(); member != devices->end();) {
    if (sameKey(member.key(), key))
      member = devices->erase(member);
    else
      ++member;
  }
  std::string text;
  // dump() throws on a string that isn't valid UTF-8; the file on disk is then left as it was.
  try {
    text = history.dump(2);
  } catch (const std::exception &e) {
    qCWarning(lcImportRecord, "the import history cannot be written: %s", e.what());
    return;
  }
  text += '\n';
  // A crash mid-write leaves the old file whole.
  QSaveFile file(path);
  // commit() is reached only when opening and writing succeeded; without it the new text never
  // replaces the old file.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 || !file.commit())
    qCWarning(lcImportRecord, "%s cannot be written: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
}

} // namespace vantorell
