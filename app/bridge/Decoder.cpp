#include "bridge/Decoder.h"

#include "bridge/Utf8.h"

namespace vantorell {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

Json Decoder::parse(std::string_view text) {
  const std::string valid = validUtf8(text);
  try {
    return Json::parse(valid);
  } catch (const Json::exception &e) {
    throw DecodeError(e.what());
  }
}

RecordReader::RecordReader(const Json &value) {
  if (!value.is_object())
    throw DecodeError("expected an object, found " + std::string(value.type_name()));
  const auto &object = value.get_ref<const Json::object_t &>();
  if (object.size() > kInline)
    more_.reserve(object.size() - kInline);
  for (const auto &[key, member] : object) {
    Member &slot = count_ < kInline ? inline_[count_] : more_.emplace_back();
    slot.field = fieldName(key);
    slot.value = &member;
    ++count_;
  }
}

std::string RecordReader::fieldName(std::string_view key) {
  const size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos)
    return std::string(key);
  const size_t last = key.find_last_not_of('_');
  const std::string_view words = key.substr(first, last - first + 1);
  if (words.find('_') == std::string_view::npos)
    return std::string(key);

  std::string out(key.substr(0, first));
  bool firstWord = true;
  for (size_t i = 0; i < words.size();) {
    if (words[i] == '_') {
      ++i;
      continue;
    }
    size_t end = words.find('_', i);
    if (end == std::string_view::npos)
      end = words.size();
    for (size_t k = i; k < end; ++k)
      out += !firstWord && k == i ? asciiUpper(words[k]) : asciiLower(words[k]);
    firstWord = false;
    i = end;
  }
  out += key.substr(last + 1);
  return out;
}

const Json *RecordReader::find(std::string_view field) const {
  const Json *found = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    const Member &m = i < kInline ? inline_[i] : more_[i - kInline];
    if (m.field != field)
      continue;
    if (found)
      throw DecodeError("two keys for one field", std::string(field));
    found = m.value;
  }
  return found;
}

bool JsonRead<bool>::read(const Json &value) {
  if (!value.is_boolean())
    throw DecodeError("expected true or false, found " + std::string(value.type_name()));
  return value.get<bool>();
}

QString JsonRead<QString>::read(const Json &value) {
  if (!value.is_string())
    throw DecodeError("expected a string, found " + std::string(value.type_name()));
  const auto &text = value.get_ref<const std::string &>();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double JsonRead<double>::read(const Json &value) {
  if (!value.is_number())
    throw DecodeError("expected a number, found " + std::string(value.type_name()));
  return value.get<double>();
}

} // namespace vantorell
