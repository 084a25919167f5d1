#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "bridge/DecodeError.h"

namespace vantorell {

using Json = nlohmann::json;

// How a value of type T is read from one JSON value; throws DecodeError.
// Every record specialises it next to its own definition.
template <class T> struct JsonRead;

// The application's one JSON decoder. It reads the core's JSON strictly:
// required fields present, non-null and of their type; integers integral and
// within their width and sign (1.0 passes, 1.5 does not); enumeration words
// exact; optional fields missing or null, or else of their type; unknown keys
// ignored; nothing gets a default. One failing element fails its array and a
// failing nested record fails its parent. Stateless, so any thread may use it.
class Decoder {
public:
  // Decodes JSON text into T. Ill-formed UTF-8 in the text becomes U+FFFD.
  template <class T> static T decode(std::string_view text) { return read<T>(parse(text)); }

  template <class T> static T read(const Json &value) { return JsonRead<T>::read(value); }

  // Parses JSON text; text that is not one JSON value throws DecodeError.
  static Json parse(std::string_view text);

  // Parses well-formed UTF-8 JSON text whose one long array, the whole text
  // or the member `member` of its object, is handed over an element at a
  // time: `element` gets each element's value as soon as it is parsed, and
  // the value answered holds that array empty. So a long listing never
  // stands whole as a parsed tree beside its records. What `element` throws
  // ends the parse. Answers nothing when the text is not one JSON value or
  // its object holds `member` twice: decoded whole, such a text gives its
  // own answer or error.
  static std::optional<Json> parseElementwise(std::string_view text, std::string_view member,
                                              const std::function<void(Json &&element)> &element);
};

// The fields of one JSON object, looked up by their record field names.
//
// A record's field names are lower camel case; a key of the object is
// matched after converting it from snake case: split at underscores, the
// first word lower-cased and the others capitalised, leading and trailing
// underscores kept ("storage_id" matches storageId; a key without an inner
// underscore is used as it is). Two keys that convert to the same wanted
// field fail the record.
class RecordReader {
public:
  // Throws DecodeError unless `value` is an object.
  explicit RecordReader(const Json &value);

  template <class T> T required(std::string_view field) const {
    const Json *value = find(field);
    if (!value)
      throw DecodeError("missing", std::string(field));
    if (value->is_null())
      throw DecodeError("null where a value is required", std::string(field));
    try {
      return JsonRead<T>::read(*value);
    } catch (const DecodeError &e) {
      throw e.within(field);
    }
  }

  template <class T> std::optional<T> optional(std::string_view field) const {
    const Json *value = find(field);
    if (!value || value->is_null())
      return std::nullopt;
    try {
      return JsonRead<T>::read(*value);
    } catch (const DecodeError &e) {
      throw e.within(field);
    }
  }

  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  // The field name that the JSON key `key` converts to.
  static std::string fieldName(std::string_view key);

  // Whether the JSON key `key` converts to the field name `field`.
  static bool keyMatches(std::string_view key, std::string_view field) { return fieldName(key) == field; }

private:
  struct Member {
    std::string field; // the key, converted
    const Json *value = nullptr;
  };

  const Json *find(std::string_view field) const;

  // The object's members, their keys converted once; records have few.
  static constexpr std::size_t kInline = 20;
  std::array<Member, kInline> inline_;
  std::vector<Member> more_;
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// Readers of the plain types.

template <> struct JsonRead<bool> { static bool read(const Json &value); };

template <> struct JsonRead<QString> { static QString read(const Json &value); };

template <> struct JsonRead<double> { static double read(const Json &value); };

// Integers: an integral JSON number that fits T.
template <std::integral T>
requires(!std::same_as<T, bool>) struct JsonRead<T> {
  static T read(const Json &value) {
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(n);
    } else if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (n >= 0 ? static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                 : (std::is_signed_v<T> && n >= static_cast<std::int64_t>(std::numeric_limits<T>::min())))
        return static_cast<T>(n);
    } else if (value.is_number_float()) {
      const double d = value.get<double>();
      // The exclusive upper bound 2^digits is exact as a double.
      const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
      const double begin = std::is_signed_v<T> ? -end : 0.0;
      if (std::isfinite(d) && std::trunc(d) == d && d >= begin && d < end)
        return static_cast<T>(d);
    } else {
      throw DecodeError("expected " + expected() + ", found " + std::string(value.type_name()));
    }
    throw DecodeError("expected " + expected() + ", found " + value.dump());
  }

  static std::string expected() {
    return std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") + std::to_string(sizeof(T) * 8) +
           "-bit integer";
  }
};

template <class T> struct JsonRead<std::vector<T>> {
  static std::vector<T> read(const Json &value) {
    if (!value.is_array())
      throw DecodeError("expected an array, found " + std::string(value.type_name()));
    std::vector<T> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Json &element : value) {
      try {
        out.push_back(JsonRead<T>::read(element));
      } catch (const DecodeError &e) {
        throw e.within("[" + std::to_string(index) + "]");
      }
      ++index;
    }
    return out;
  }
};

// A size the core gives as a 64-bit number, read as T (std::uint64_t, or
// std::int64_t where a negative number passes). One that no signed 64-bit
// number holds, 2^63 bytes or more, is no real size: absent.
template <class T>
requires(std::same_as<T, std::uint64_t> ||
         std::same_as<T, std::int64_t>) std::optional<std::int64_t> readSize(const Json &value) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > kLargest)
    return std::nullopt;
  const T n = JsonRead<T>::read(value);
  if constexpr (std::is_unsigned_v<T>) {
    if (n > kLargest) // a fraction-free floating-point number that large
      return std::nullopt;
  }
  return static_cast<std::int64_t>(n);
}

} // namespace vantorell
