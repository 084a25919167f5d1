// Discovery over libusb: the device list with strings from sysfs, opening a
// device for control requests and claiming an interface with the USB
// transport.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "usb/context.hpp"
#include "usb/discovery_io.hpp"
#include "usb/sysfs.hpp"

namespace qx::usb::discovery {

// The libusb contexts discovery and the hot-plug watch use.
class ContextProvider {
  public:
    explicit ContextProvider(std::filesystem::path udev_control = "/run/udev/control")
        : udev_control_(std::move(udev_control)) {}

    // The one context kept for the provider's lifetime, made at first use.
    Result<std::shared_ptr<Context>> shared();

    // Whether libusb learns of plug events by itself. Without the udev daemon
    // its hot-plug stream stays silent and its device list stays as it was at
    // start.
    bool events_available();

    // A context whose device list is current: the shared one when events
    // arrive, else a fresh one that enumerates the bus anew.
    Result<std::shared_ptr<Context>> for_listing();

  private:
    std::filesystem::path udev_control_;
    std::mutex lock_;
    std::shared_ptr<Context> shared_;
};

class LibusbDiscovery final : public DiscoveryIo {
  public:
    LibusbDiscovery(std::shared_ptr<ContextProvider> contexts, sysfs::Reader sysfs)
        : contexts_(std::move(contexts)), sysfs_(std::move(sysfs)) {}

    IoResult<std::vector<DeviceInfo>> list_devices() override;
    IoResult<std::unique_ptr<OpenDevice>> open(const DeviceInfo& device) override;
    Result<std::unique_ptr<::qx::transport::Transport>> claim(const DeviceInfo& device, uint8_t interface) override;

  private:
    // Strings of devices the system shows no strings of, read from the device
    // once per attachment (keyed by bus, ports, address and ids) and kept
    // while the device stays listed.
    std::optional<DeviceStrings> cached_strings(const std::string& key);
    void keep_strings(std::vector<std::pair<std::string, DeviceStrings>> listed);

    std::shared_ptr<ContextProvider> contexts_;
    sysfs::Reader sysfs_;
    std::mutex strings_lock_;
    std::map<std::string, DeviceStrings> strings_;
};

} // namespace qx::usb::discovery
