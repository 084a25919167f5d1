#include "bridge/DeviceEvent.h"

namespace vantorell {

DeviceEvent JsonRead<DeviceEvent>::read(const Json &value) {
  const RecordReader r(value);
  return DeviceEvent{
      .type = r.required<QString>("type"),
      .handle = r.optional<std::uint32_t>("handle"),
      .storageId = r.optional<std::uint32_t>("storageId"),
  };
}

} // namespace vantorell
