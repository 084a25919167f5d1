/*
 * Builds JSONValue trees out of parsed JSON and gives access to them. A recursive reader copies
 * each node into the variant, wrapping arrays and objects in shared constant storage; the
 * accessors and the comparison then work on that storage without copying it.
 */
#include "bridge/JSONValue.h"

namespace vantorell {

namespace {

constexpr int kMaxDepth = 512;

JSONValue readValue(const Json &value, int depth) {
  // The outermost value has depth 0, so a number inside 512 arrays is still read, and inside 513
  // it throws. The bound also limits the recursion's use of the stack.
  if (depth > kMaxDepth)
    throw DecodeError("nested too deeply");
  switch (value.type()) {
  case Json::value_t::null: return JSONValue();
  case Json::value_t::boolean: return JSONValue(value.get<bool>());
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  // All three number types become double, so integers beyond 2^53 may be rounded: 9007199254740993
  // is read as 9007199254740992.
  case Json::value_t::number_float: return JSONValue(value.get<double>());
  case Json::value_t::string: return JSONValue(JsonRead<QString>::read(value));
  case Json::value_t::array: {
    JSONValue::Array array;
    array.reserve(value.size());
    for (const Json &element : value)
      array.push_back(readValue(element, depth + 1));
    return JSONValue(std::move(array));
  }
  case Json::value_t::object: {
    JSONValue::Object object;
    for (const auto &[key, member] : value.items())
      object.emplace(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), readValue(member, depth + 1));
    return JSONValue(std::move(object));
  }
  default: throw DecodeError("expected a JSON value, found " + std::string(value.type_name()));
  }
}

} // namespace

const JSONValue::Array *JSONValue::array() const {
  // The pointer returned is borrowed: it holds only while some JSONValue still shares the array.
  const auto *shared = std::get_if<std::shared_ptr<const Array>>(&value_);
  return shared ? shared->get() : nullptr;
}

const JSONValue::Object *JSONValue::object() const {
  const auto *shared = std::get_if<std::shared_ptr<const Object>>(&value_);
  return shared ? shared->get() : nullptr;
}

const JSONValue *JSONValue::operator[](const QString &key) const {
  const Object *members = object();
  if (!members)
    return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : &it->second;
}

bool JSONValue::operator==(const JSONValue &other) const {
  // With the kinds known to be equal, other.array() and other.object() below can't be null where
  // this value's aren't.
  if (value_.index() != other.value_.index())
    return false;
  if (const Array *a = array()) {
    const Array *b = other.array();
    return a == b || *a == *b;
  }
  if (const Object *a = object()) {
    const Object *b = other.object();
    return a == b || *a == *b;
  }
  // Only null, bool, number and string get here; shared pointers would be compared by address, not
  // by contents.
  return value_ == other.value_;
}

JSONValue JsonRead<JSONValue>::read(const Json &value) { return readValue(value, 0); }

} // namespace vantorell
