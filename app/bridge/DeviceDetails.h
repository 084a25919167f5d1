#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Capabilities.h"
#include "bridge/Decoder.h"

namespace vantorell {

// The facts of an opened phone.
struct DeviceDetails {
  QString id;
  QString manufacturer;
  QString model;
  QString serial; // may be empty
  QString version;
  std::optional<QString> friendlyName;
  std::optional<std::int64_t> battery;
  QString mode; // "mtp" or "ptp"
  Capabilities capabilities;

  bool operator==(const DeviceDetails &) const = default;
};

template <> struct JsonRead<DeviceDetails> { static DeviceDetails read(const Json &value); };

} // namespace vantorell
