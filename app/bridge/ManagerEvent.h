#pragma once

#include <optional>

#include <QString>

#include "bridge/Decoder.h"
#include "bridge/DeviceSummary.h"

namespace vantorell {

// One change of the device list: "added" or "changed" with the phone as it
// now is, or "removed" with the id of the phone that left. `type` is kept as
// the core sends it.
struct ManagerEvent {
  QString type;
  std::optional<DeviceSummary> device;
  std::optional<QString> id;
};

template <> struct JsonRead<ManagerEvent> { static ManagerEvent read(const Json &value); };

} // namespace vantorell
