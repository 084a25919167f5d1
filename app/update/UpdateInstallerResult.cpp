/*
 * Turns the outcome of a helper run into a small JSON object, puts it on disk, and reads such an
 * object back. write() stores what encoded() makes; decode() takes bytes from its caller and opens
 * no file.
 */
#include "update/UpdateInstallerResult.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace vantorell::UpdateInstaller {

QByteArray Result::encoded() const {
  nlohmann::ordered_json object;
  object["ok"] = ok;
  if (message)
    object["message"] = message->toStdString();
  if (installed)
    object["installed"] = installed->toStdString();
  const std::string text = object.dump();
  return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<Result> Result::decode(QByteArrayView json) {
  // With exceptions off, malformed text gives a discarded value, which is no object, so the next
  // test covers both cases.
  const nlohmann::json object = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object())
    return std::nullopt;
  const auto ok = object.find("ok");
  if (ok == object.end() || !ok->is_boolean())
    return std::nullopt;
  Result result;
  result.ok = ok->get<bool>();
  for (const auto &[key, field] : {std::pair{"message", &result.message}, std::pair{"installed", &result.installed}}) {
    const auto found = object.find(key);
    // A member of another type leaves its field empty and does not spoil the result.
    if (found != object.end() && found->is_string())
      *field = QString::fromStdString(found->get<std::string>());
  }
  return result;
}

void write(const Result &result, const QString &file) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly))
    return;
  out.write(result.encoded());
  // The rename happens here; after a failed write commit() fails and the earlier file stays.
  out.commit();
}

} // namespace vantorell::UpdateInstaller
