#pragma once
// USB arrivals from libusb. With hot-plug events the arrival callback is
// registered without asking for the devices already attached, and one pass
// of libusb's event handling is one batch. Without them (no hot-plug in this
// libusb, or no udev daemon to send the events), the attached devices are
// scanned every second and those new since the previous scan are one batch.

#include "platform/UsbArrivalSource.h"
#include "platform/UsbScanTracker.h"

#include <memory>

struct libusb_context;

namespace vantorell {

class LibusbArrivalSource final : public UsbArrivalSource {
public:
  // A source on a fresh libusb context; nullptr when libusb cannot start.
  static std::unique_ptr<LibusbArrivalSource> create();
  ~LibusbArrivalSource() override;
  LibusbArrivalSource(const LibusbArrivalSource &) = delete;
  LibusbArrivalSource &operator=(const LibusbArrivalSource &) = delete;

  std::optional<UsbBatch> start() override;
  std::optional<UsbBatch> next() override;

private:
  explicit LibusbArrivalSource(libusb_context *context);
  std::optional<UsbBatch> scan();
  void scanFailed(const char *what, int status);
  struct Callbacks;

  libusb_context *m_context;
  bool m_hotplug = false;
  int m_callback = 0;
  UsbBatch m_arrivals; // filled by the arrival callback during one event pass
  UsbScanTracker m_tracker;
  bool m_scanFailing = false;
};

} // namespace vantorell
