#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"
#include "bridge/Owner.h"

namespace vantorell {

// One phone of the core's device list.
struct DeviceSummary {
  enum class State { available, open, locked, busy, chargingOnly };

  QString id;
  std::int64_t vendorId = 0;
  std::int64_t productId = 0;
  std::optional<QString> manufacturer;
  std::optional<QString> model;
  std::optional<QString> serial;
  std::optional<QString> mode; // "mtp" or "ptp"; missing for a charging-only phone
  State state = State::available;
  QString message;            // the core's sentence about the state; may be empty
  std::optional<Owner> owner; // who holds a busy phone
  bool usbDebugging = false;

  bool operator==(const DeviceSummary &) const = default;
};

// The words "available", "open", "locked", "busy", "charging_only", exactly.
template <> struct JsonRead<DeviceSummary::State> { static DeviceSummary::State read(const Json &value); };

template <> struct JsonRead<DeviceSummary> { static DeviceSummary read(const Json &value); };

} // namespace vantorell
