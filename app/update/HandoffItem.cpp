/*
 * Converts a list of secrets to a JSON array and back, with the data as base64, and zeroes working
 * strings on the way. Encoding returns a buffer that still holds the secrets, so its caller has to
 * wipe() it. Decoding is all or nothing: one malformed object gives an empty list.
 */
#include "update/HandoffItem.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <string>

namespace vantorell::UpdateInstaller {

namespace {

void wipeHandoffString(std::string &text) {
  // clear() alone would leave the bytes in the buffer, so they are zeroed first.
  if (!text.empty())
    sodium_memzero(text.data(), text.size());
  text.clear();
}

// Zeroes the strings where a hand-off keeps its secrets: the members of the
// objects in the top-level array. (Deeper values are no part of a hand-off;
// walking them could go as deep as the input is long.)
void wipeHandoffDocument(nlohmann::json &document) {
  if (!document.is_array())
    return;
  for (auto &object : document) {
    if (!object.is_object())
      continue;
    for (auto &member : object)
      if (member.is_string())
        wipeHandoffString(member.get_ref<std::string &>());
  }
}

std::optional<QString> handoffText(const nlohmann::json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return QString::fromStdString(found->get_ref<const std::string &>());
}

} // namespace

void wipe(QByteArray &bytes) {
  // A shared buffer is only let go: data() would detach, and zeroing would hit a fresh copy while
  // the shared bytes stay for their other holder.
  if (!bytes.isEmpty() && !bytes.isDetached()) {
    bytes = QByteArray();
    return;
  }
  if (!bytes.isEmpty())
    sodium_memzero(bytes.data(), size_t(bytes.size()));
  bytes = QByteArray();
}

void wipe(std::vector<HandoffItem> &items) {
  for (HandoffItem &item : items)
    wipe(item.data);
  items.clear();
}

QByteArray encodeHandoff(const std::vector<HandoffItem> &items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const HandoffItem &item : items) {
    QByteArray base64 = item.data.toBase64();
    list.push_back({{"service", item.service.toStdString()},
                    {"account", item.account.toStdString()},
                    {"label", item.label.toStdString()},
                    {"data", std::string(base64.constData(), size_t(base64.size()))}});
    wipe(base64);
  }
  std::string text = list.dump();
  QByteArray encoded(text.data(), qsizetype(text.size()));
  wipeHandoffString(text);
  for (auto &entry : list)
    wipeHandoffString(entry["data"].get_ref<std::string &>());
  return encoded;
}

std::vector<HandoffItem> decodeHandoff(QByteArrayView json) {
  if (json.size() > kLargestHandoff)
    return {};
  // With exceptions off, a syntax error gives a discarded value, which is no array and so ends as
  // invalid.
  nlohmann::json document = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  std::vector<HandoffItem> items;
  bool valid = document.is_array();
  if (valid) {
    for (const auto &object : document) {
      if (!object.is_object()) {
        valid = false;
        break;
      }
      const auto service = handoffText(object, "service");
      const auto account = handoffText(object, "account");
      const auto label = handoffText(object, "label");
      const auto data = object.find("data");
      if (!service || !account || !label || data == object.end() || !data->is_string()) {
        valid = false;
        break;
      }
      const std::string &base64 = data->get_ref<const std::string &>();
      // fromRawData() borrows the string's bytes instead of making another copy of the secret, so
      // `document` must stay unchanged until decoding is done.
      auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), qsizetype(base64.size())),
                                                    QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) {
        wipe(decoded.decoded);
        valid = false;
        break;
      }
      items.push_back({*service, *account, *label, std::move(decoded.decoded)});
    }
  }
  // The loop leaves by break, not return, so that this runs for a refused document too.
  wipeHandoffDocument(document);
  // Items decoded before the bad one are zeroed as well; the caller can't tell this empty result
  // from that of a valid "[]".
  if (!valid)
    wipe(items);
  return items;
}

} // namespace vantorell::UpdateInstaller
