#pragma once
// The polling form of the USB watch, for a libusb without hot-plug: each
// scan lists the attached devices, and the devices not attached at the
// previous scan are the arrivals. A device is known by its bus and address;
// one unplugged and plugged in again gets a new address, so it arrives again.

#include "platform/UsbArrivalSource.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace vantorell {

class UsbScanTracker {
public:
  struct Device {
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint16_t vendorId = 0;
  };

  // Remembers `attached` as the latest scan and answers the vendor ids of
  // the devices in it that the previous scan did not hold. The first scan
  // answers every device.
  UsbBatch update(const std::vector<Device> &attached);

private:
  std::set<std::pair<std::uint8_t, std::uint8_t>> m_seen;
};

} // namespace vantorell
