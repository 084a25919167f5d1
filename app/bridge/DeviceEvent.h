#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// One event of the open phone: "object_added", "object_removed" or
// "object_changed" with the handle, "storage_added", "storage_removed" or
// "storage_changed" with the storage id, "device_changed", "disconnected", or
// "other". `type` is kept as the core sends it.
struct DeviceEvent {
  QString type;
  std::optional<std::uint32_t> handle;
  std::optional<std::uint32_t> storageId;
};

template <> struct JsonRead<DeviceEvent> { static DeviceEvent read(const Json &value); };

} // namespace vantorell
