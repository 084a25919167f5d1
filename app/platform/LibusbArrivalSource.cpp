#include "platform/LibusbArrivalSource.h"

#include <QLoggingCategory>

#include <libusb.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vantorell {

Q_LOGGING_CATEGORY(lcUsbWatch, "vantorell.usb-agent")

namespace {

constexpr auto kScanInterval = std::chrono::seconds(1);

// libusb learns of new devices on Linux from the udev daemon's events; where
// no daemon runs, its hot-plug never fires (and the device list of a context
// never changes), so the watch scans instead.
bool eventsAvailable() {
  std::error_code error;
  return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) && std::filesystem::exists("/run/udev/control", error);
}

} // namespace

struct LibusbArrivalSource::Callbacks {
  // Runs inside libusb_handle_events, on the agent's thread.
  static int arrived(libusb_context *, libusb_device *device, libusb_hotplug_event, void *self) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS)
      static_cast<LibusbArrivalSource *>(self)->m_arrivals.push_back(descriptor.idVendor);
    return 0; // stay registered
  }
};

std::unique_ptr<LibusbArrivalSource> LibusbArrivalSource::create() {
  libusb_context *context = nullptr;
  const int status = libusb_init(&context);
  if (status != LIBUSB_SUCCESS) {
    qCWarning(lcUsbWatch, "libusb could not start: %s", libusb_strerror(status));
    return nullptr;
  }
  return std::unique_ptr<LibusbArrivalSource>(new LibusbArrivalSource(context));
}

LibusbArrivalSource::LibusbArrivalSource(libusb_context *context) : m_context(context) {}

LibusbArrivalSource::~LibusbArrivalSource() {
  if (m_hotplug)
    libusb_hotplug_deregister_callback(m_context, m_callback);
  libusb_exit(m_context);
}

std::optional<UsbBatch> LibusbArrivalSource::start() {
  if (eventsAvailable()) {
    // No LIBUSB_HOTPLUG_ENUMERATE: devices attached before now are never
    // reported, which is the first drain.
    libusb_hotplug_callback_handle handle = 0;
    const int status = libusb_hotplug_register_callback(m_context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0,
                                                        LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                                        LIBUSB_HOTPLUG_MATCH_ANY, &Callbacks::arrived, this, &handle);
    if (status == LIBUSB_SUCCESS) {
      m_hotplug = true;
      m_callback = handle;
      return UsbBatch{};
    }
    if (status != LIBUSB_ERROR_NOT_SUPPORTED) {
      qCWarning(lcUsbWatch, "USB arrivals cannot be watched: %s", libusb_strerror(status));
      return std::nullopt;
    }
  }
  qCInfo(lcUsbWatch, "no USB hot-plug events here: scanning every second");
  return scan();
}

std::optional<UsbBatch> LibusbArrivalSource::next() {
  if (!m_hotplug) {
    for (;;) {
      std::this_thread::sleep_for(kScanInterval);
      // A scan that fails now and then (the bus busy) is a scan that found
      // nothing new; the watch goes on.
      if (std::optional<UsbBatch> batch = scan(); batch && !batch->empty())
        return batch;
    }
  }
  for (;;) {
    m_arrivals.clear();
    const int status = libusb_handle_events(m_context);
    if (status != LIBUSB_SUCCESS && status != LIBUSB_ERROR_INTERRUPTED) {
      qCWarning(lcUsbWatch, "the USB watch ended: %s", libusb_strerror(status));
      return std::nullopt;
    }
    if (!m_arrivals.empty())
      return std::move(m_arrivals);
  }
}

std::optional<UsbBatch> LibusbArrivalSource::scan() {
  // A fresh context each time: without hot-plug events an old one keeps the
  // devices it found when it started.
  libusb_context *context = nullptr;
  if (const int status = libusb_init(&context); status != LIBUSB_SUCCESS) {
    scanFailed("libusb could not start", status);
    return std::nullopt;
  }
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    libusb_exit(context);
    scanFailed("the USB devices cannot be listed", static_cast<int>(count));
    return std::nullopt;
  }
  m_scanFailing = false;
  std::vector<UsbScanTracker::Device> attached;
  for (ssize_t k = 0; k < count; ++k) {
    libusb_device_descriptor descriptor{};
    // The descriptor is cached by libusb: reading it does no device I/O.
    if (libusb_get_device_descriptor(list[k], &descriptor) != LIBUSB_SUCCESS)
      continue;
    attached.push_back({libusb_get_bus_number(list[k]), libusb_get_device_address(list[k]), descriptor.idVendor});
  }
  libusb_free_device_list(list, 1);
  libusb_exit(context);
  return m_tracker.update(attached);
}

void LibusbArrivalSource::scanFailed(const char *what, int status) {
  // Once per run of failures, not every second.
  if (!m_scanFailing)
    qCWarning(lcUsbWatch, "%s: %s", what, libusb_strerror(status));
  m_scanFailing = true;
}

} // namespace vantorell
