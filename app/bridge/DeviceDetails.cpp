/*
 * Turns the JSON record of an opened phone into a DeviceDetails value. One RecordReader takes the
 * fields by key; only friendlyName and battery are read as optional, so absence stays distinct
 * from an empty text or zero.
 */
#include "bridge/DeviceDetails.h"

namespace vantorell {

DeviceDetails JsonRead<DeviceDetails>::read(const Json &value) {
  const RecordReader r(value);
  return DeviceDetails{
      .id = r.required<QString>("id"),
      .manufacturer = r.required<QString>("manufacturer"),
      .model = r.required<QString>("model"),
      .serial = r.required<QString>("serial"),
      .version = r.required<QString>("version"),
      .friendlyName = r.optional<QString>("friendlyName"),
      .battery = r.optional<std::int64_t>("battery"),
      .mode = r.required<QString>("mode"),
      .capabilities = r.required<Capabilities>("capabilities"),
  };
}

} // namespace vantorell
