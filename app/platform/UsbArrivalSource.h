#pragma once
// Where the USB watcher agent learns of plugged-in devices. The real source
// is libusb (LibusbArrivalSource); tests hand the agent a fake.

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

// The vendor ids of the devices that one pass of the watch delivered, in
// the order they came.
using UsbBatch = std::vector<std::uint16_t>;

class UsbArrivalSource {
public:
  virtual ~UsbArrivalSource() = default;

  // Sets up the watch. Answers the first drain: the devices the watch
  // reports as already attached (which never open anything), or nothing
  // when the watch cannot be set up.
  virtual std::optional<UsbBatch> start() = 0;
  // Waits for the next batch of arrivals; nothing when the watch has ended.
  virtual std::optional<UsbBatch> next() = 0;
};

} // namespace vantorell
