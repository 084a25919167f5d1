/*
 * Turns the JSON of one device-list change into a ManagerEvent; only `type` has to be there.
 */
#include "bridge/ManagerEvent.h"

namespace vantorell {

ManagerEvent JsonRead<ManagerEvent>::read(const Json &value) {
  const RecordReader r(value);
  return ManagerEvent{
      .type = r.required<QString>("type"),
      .device = r.optional<DeviceSummary>("device"),
      .id = r.optional<QString>("id"),
  };
}

} // namespace vantorell
