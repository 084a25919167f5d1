/*
 * Decodes one phone event from JSON. The record's "type" word goes through a table search of its
 * own, and the remaining fields are all optional, since which of them arrive depends on the kind
 * of event.
 */
#include "bridge/DeviceEvent.h"

#include <string>
#include <string_view>

#include "bridge/EnumWords.h"

namespace vantorell {

DeviceEvent::Kind JsonRead<DeviceEvent::Kind>::read(const Json &value) {
  using Kind = DeviceEvent::Kind;
  // "other" has no row: it reaches the same fallback as an unknown word. readEnumWord isn't used
  // here because it throws on words outside its table.
  static constexpr EnumWord<Kind> words[] = {
      {"object_added", Kind::objectAdded},       {"object_removed", Kind::objectRemoved},
      {"object_changed", Kind::objectChanged},   {"storage_added", Kind::storageAdded},
      {"storage_removed", Kind::storageRemoved}, {"storage_changed", Kind::storageChanged},
      {"device_changed", Kind::deviceChanged},   {"disconnected", Kind::disconnected},
  };
  // The leniency covers unknown words only: the number 5 throws here, while the string "renamed"
  // gives Kind::other.
  if (!value.is_string())
    throw DecodeError("expected a string, found " + std::string(value.type_name()));
  const auto &text = value.get_ref<const std::string &>();
  for (const auto &w : words)
    if (w.word == text)
      return w.value;
  return Kind::other; // "other", or a word of a later core's
}

DeviceEvent JsonRead<DeviceEvent>::read(const Json &value) {
  const RecordReader r(value);
  return DeviceEvent{
      .kind = r.required<DeviceEvent::Kind>("type"),
      .handle = r.optional<std::uint32_t>("handle"),
      .storageId = r.optional<std::uint32_t>("storageId"),
      .parent = r.optional<std::uint32_t>("parent"),
      .folder = r.optional<QString>("folder"),
      .entry = r.optional<Entry>("entry"),
      .unresolved = r.optional<bool>("unresolved").value_or(false),
  };
}

} // namespace vantorell
