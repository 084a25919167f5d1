/*
 * Turns successive scans into arrivals in scan order, counting a device listed twice in one scan
 * only once.
 */
#include "platform/UsbScanTracker.h"

namespace vantorell {

UsbBatch UsbScanTracker::update(const std::vector<Device> &attached) {
  UsbBatch arrivals;
  std::set<std::pair<std::uint8_t, std::uint8_t>> seen;
  for (const Device &device : attached) {
    const auto key = std::make_pair(device.bus, device.address);
    if (!seen.insert(key).second)
      continue;
    if (!m_seen.contains(key))
      arrivals.push_back(device.vendorId);
  }
  // Replaced rather than merged, so that an unplugged device is forgotten and its address can
  // arrive again.
  m_seen = std::move(seen);
  return arrivals;
}

} // namespace vantorell
