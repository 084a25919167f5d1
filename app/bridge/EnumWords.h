#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bridge/Decoder.h"

namespace vantorell {

// One JSON word of a closed enumeration.
template <class E> struct EnumWord {
  std::string_view word;
  E value;
};

// The case whose word the JSON string is, matched exactly; anything else
// fails: there is no fallback case.
template <class E, std::size_t N> E readEnumWord(const Json &value, const EnumWord<E> (&words)[N]) {
  if (!value.is_string())
    throw DecodeError("expected a string, found " + std::string(value.type_name()));
  const auto &text = value.get_ref<const std::string &>();
  for (const auto &w : words)
    if (w.word == text)
      return w.value;
  throw DecodeError("unknown word " + value.dump());
}

} // namespace vantorell
