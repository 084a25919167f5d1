#pragma once

#include <cstdint>
#include <optional>

#include "bridge/Decoder.h"

namespace vantorell {

// One event of the open phone, its kind decoded here once: a file or folder
// added, removed or changed (with its handle), a storage added, removed or
// changed (with its storage id), the phone's own properties changed, the
// phone gone, or another event of the phone's.
struct DeviceEvent {
  enum class Kind {
    objectAdded,
    objectRemoved,
    objectChanged,
    storageAdded,
    storageRemoved,
    storageChanged,
    deviceChanged,
    disconnected,
    other, // also a kind a later core may send
  };
  Kind kind = Kind::other;
  std::optional<std::uint32_t> handle;
  std::optional<std::uint32_t> storageId;
};

template <> struct JsonRead<DeviceEvent::Kind> { static DeviceEvent::Kind read(const Json &value); };
template <> struct JsonRead<DeviceEvent> { static DeviceEvent read(const Json &value); };

} // namespace vantorell
