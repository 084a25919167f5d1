#pragma once

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// A dynamic JSON value, as the core's job reports come: object keys exactly
// as sent, every number a double. Arrays and objects are shared and never
// changed, so copies are cheap and safe to hand between threads.
class JSONValue {
public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<QString, JSONValue>;

  JSONValue() = default; // null
  JSONValue(std::nullptr_t) {}
  JSONValue(bool value) : value_(value) {}
  JSONValue(double value) : value_(value) {}
  JSONValue(int value) : value_(static_cast<double>(value)) {}
  JSONValue(const char *value) : value_(QString::fromUtf8(value)) {}
  JSONValue(QString value) : value_(std::move(value)) {}
  JSONValue(Array value) : value_(std::make_shared<const Array>(std::move(value))) {}
  JSONValue(Object value) : value_(std::make_shared<const Object>(std::move(value))) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  const bool *boolValue() const { return std::get_if<bool>(&value_); }
  const double *number() const { return std::get_if<double>(&value_); }
  const QString *string() const { return std::get_if<QString>(&value_); }
  const Array *array() const;
  const Object *object() const;

  // The member under `key` when this is an object that has it; nothing for
  // every other key and every other kind of value.
  const JSONValue *operator[](const QString &key) const;

  // Same kind and equal contents: numbers by floating-point equality, arrays
  // in order, objects by their keys and the values under them.
  bool operator==(const JSONValue &other) const;

private:
  std::variant<std::monostate, bool, double, QString, std::shared_ptr<const Array>, std::shared_ptr<const Object>>
      value_;
};

// Any JSON value: null, then true or false, a number, a string, an array, an
// object, each element and member read by the same rules. Nesting deeper than
// 512 levels does not decode.
template <> struct JsonRead<JSONValue> { static JSONValue read(const Json &value); };

} // namespace vantorell
