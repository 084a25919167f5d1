/*
 * Converts a release manifest between JSON bytes and its struct without letting bad input throw.
 * decode() goes through small readers that answer nothing when a member is absent or of the wrong
 * type: for a required key that ends the decoding, for an optional one it leaves the field at its
 * default. encode() writes the same keys back, so its output can be decoded again.
 */
#include "update/UpdateManifest.h"

#include <nlohmann/json.hpp>

namespace vantorell {

namespace {

using json = nlohmann::json;

// The value must already be known to be a string: get() throws on any other type, and the callers
// test first.
QString text(const json &value) { return QString::fromStdString(value.get<std::string>()); }
std::string utf8(const QString &value) { return value.toStdString(); }

// A required member: present and of the right JSON type, else nothing.
const json *member(const json &object, const char *key) {
  // The pointer leads into `object`, so it holds only while that document lives and is not
  // changed.
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<QString> requiredText(const json &object, const char *key) {
  const json *value = member(object, key);
  if (!value || !value->is_string())
    return std::nullopt;
  return text(*value);
}

// A JSON integer number that fits a signed 64-bit integer.
std::optional<int64_t> requiredInteger(const json &object, const char *key) {
  const json *value = member(object, key);
  if (!value)
    return std::nullopt;
  // is_number_integer() is also true for unsigned numbers, hence the second test. The parser
  // stores whole numbers from 0 up as unsigned, so parsed text brings only negative ones here.
  if (value->is_number_integer() && !value->is_number_unsigned())
    return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    const uint64_t number = value->get<uint64_t>();
    // 9223372036854775807 passes and 9223372036854775808 is refused, where a plain cast would turn
    // it negative. A number written as 1.0 is a float to the parser and reaches neither branch.
    if (number <= uint64_t(INT64_MAX))
      return int64_t(number);
  }
  return std::nullopt;
}

std::optional<QStringList> textList(const json &object, const char *key) {
  const json *value = member(object, key);
  if (!value || !value->is_array())
    return std::nullopt;
  QStringList list;
  for (const json &element : *value) {
    // One element of another type voids the whole list: for "architectures" that refuses the
    // manifest, for "notes" it leaves no notes at all.
    if (!element.is_string())
      return std::nullopt;
    list.append(text(element));
  }
  return list;
}

std::optional<UpdateManifest::Artifact> artifact(const json &object, const char *key) {
  const json *value = member(object, key);
  if (!value || !value->is_object())
    return std::nullopt;
  auto url = requiredText(*value, "url");
  auto size = requiredInteger(*value, "size");
  auto sha256 = requiredText(*value, "sha256");
  auto signature = requiredText(*value, "signature");
  // All four or nothing: a partly filled "dmg" reads as absent, and the manifest still decodes.
  if (!url || !size || !sha256 || !signature)
    return std::nullopt;
  return UpdateManifest::Artifact{*url, *size, *sha256, *signature};
}

// Blank: nothing left once space separators and tabs are trimmed from both
// ends. Line breaks count as content.
bool isBlank(const QString &note) {
  // An empty note passes the loop untouched and is blank. The no-break space belongs to the space
  // separators too, so a note of nothing else is dropped.
  for (QChar c : note)
    if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
      return false;
  return true;
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray &bytes) {
  // Malformed input gives a discarded value in place of an exception, and the object test below
  // turns it away.
  const json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object())
    return std::nullopt;
  UpdateManifest manifest;
  auto app = requiredText(document, "app");
  if (!app)
    return std::nullopt;
  auto version = requiredText(document, "version");
  if (!version)
    return std::nullopt;
  auto build = requiredInteger(document, "build");
  if (!build)
    return std::nullopt;
  auto minimumSystemVersion = requiredText(document, "minimumSystemVersion");
  if (!minimumSystemVersion)
    return std::nullopt;
  auto architectures = textList(document, "architectures");
  if (!architectures)
    return std::nullopt;
  auto url = requiredText(document, "url");
  if (!url)
    return std::nullopt;
  auto size = requiredInteger(document, "size");
  if (!size)
    return std::nullopt;
  auto sha256 = requiredText(document, "sha256");
  if (!sha256)
    return std::nullopt;
  auto signature = requiredText(document, "signature");
  if (!signature)
    return std::nullopt;

  manifest.app = *app;
  manifest.version = *version;
  manifest.build = *build;
  manifest.minimumSystemVersion = *minimumSystemVersion;
  manifest.architectures = *architectures;
  manifest.url = *url;
  manifest.size = *size;
  manifest.sha256 = *sha256;
  manifest.signature = *signature;

  manifest.publishedAt = requiredText(document, "publishedAt");
  // A missing or malformed list counts as an empty one here, unlike "architectures" above.
  for (const QString &note : textList(document, "notes").value_or(QStringList()))
    if (!isBlank(note))
      manifest.notes.append(note);
  // Anything but a JSON boolean, the text "true" included, leaves the flag false.
  if (const json *critical = member(document, "critical"); critical && critical->is_boolean())
    manifest.critical = critical->get<bool>();
  manifest.displayName = requiredText(document, "displayName");
  manifest.dmg = artifact(document, "dmg");
  return manifest;
}

// This JSON type keeps its keys sorted, so the order of the statements below does not show in the
// output.
QByteArray UpdateManifest::encode() const {
  json document = json::object();
  document["app"] = utf8(app);
  document["version"] = utf8(version);
  document["build"] = build;
  document["minimumSystemVersion"] = utf8(minimumSystemVersion);
  // Made as an array from the start, since a default value would be written as null, not [], when
  // the list is empty.
  json list = json::array();
  for (const QString &architecture : architectures)
    list.push_back(utf8(architecture));
  document["architectures"] = std::move(list);
  document["url"] = utf8(url);
  document["size"] = size;
  document["sha256"] = utf8(sha256);
  document["signature"] = utf8(signature);
  if (publishedAt)
    document["publishedAt"] = utf8(*publishedAt);
  json noteList = json::array();
  for (const QString &note : notes)
    noteList.push_back(utf8(note));
  document["notes"] = std::move(noteList);
  document["critical"] = critical;
  if (displayName)
    document["displayName"] = utf8(*displayName);
  if (dmg)
    document["dmg"] = json{{"url", utf8(dmg->url)},
                           {"size", dmg->size},
                           {"sha256", utf8(dmg->sha256)},
                           {"signature", utf8(dmg->signature)}};
  // The -1 asks for compact output. The replace handler puts U+FFFD for invalid UTF-8, where the
  // default one would throw.
  return QByteArray::fromStdString(document.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace vantorell
