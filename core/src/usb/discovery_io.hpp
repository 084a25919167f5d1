// The narrow view of the USB library that discovery needs: the device list
// with the strings the system cached, opening a device for a few control
// requests, and claiming a phone's interface. The libusb implementation is
// LibusbDiscovery (discovery_libusb.hpp); tests put a fake in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "transport/transport.hpp"

namespace qx::usb::discovery {

// How a library call failed; discovery decides by the kind which failures
// are answers of the device (a stall) and which are passing trouble.
enum class IoErrorKind : uint8_t {
    Disconnected, // the device went away
    Busy,         // another process holds it
    Access,       // permission denied
    Timeout,      // no answer within the time-out
    Stall,        // the device refused the request
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text; // the library's own description
};

template <typename T> using IoResult = std::expected<T, IoError>;

// The core's error for a failure to list, open or claim a device:
// Disconnected, Busy without owner, Usb "permission denied (...)", else Usb.
error::Error to_error(const IoError& e);

struct InterfaceInfo {
    uint8_t number = 0;
    uint8_t alt_setting = 0;
    uint8_t class_ = 0;
    uint8_t subclass = 0;
    uint8_t protocol = 0;
    uint8_t string_index = 0;        // iInterface; 0 when the interface has no string
    std::optional<std::string> name; // the interface string as the system cached it
};

// The library's handle of a listed device, kept alive while the listing is.
class DeviceRef {
  public:
    virtual ~DeviceRef() = default;
};

struct DeviceInfo {
    uint8_t bus = 0;
    std::vector<uint8_t> ports; // port numbers from the root hub down
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    std::vector<InterfaceInfo> interfaces; // of the active configuration, every alternate setting, in order
    std::shared_ptr<DeviceRef> ref;
};

struct ControlSetup {
    uint8_t request_type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// A device opened for control requests; closed when destroyed.
class OpenDevice {
  public:
    virtual ~OpenDevice() = default;
    // A control IN transfer; the bytes the device sent (at most setup.length).
    virtual IoResult<std::vector<uint8_t>> control_in(const ControlSetup& setup, std::chrono::milliseconds timeout) = 0;
};

class DiscoveryIo {
  public:
    virtual ~DiscoveryIo() = default;
    // Every attached device, without talking to any of them.
    virtual IoResult<std::vector<DeviceInfo>> list_devices() = 0;
    virtual IoResult<std::unique_ptr<OpenDevice>> open(const DeviceInfo& device) = 0;
    // Opens the device and claims the interface for the session; failures as
    // the core's errors (a held interface is Busy without owner).
    virtual Result<std::unique_ptr<transport::Transport>> claim(const DeviceInfo& device, uint8_t interface) = 0;
};

// Reads string descriptor `index` in `language` (0 asks for the language list).
IoResult<std::vector<uint8_t>> read_string_descriptor(OpenDevice& device, uint8_t index, uint16_t language,
                                                      std::chrono::milliseconds timeout);

// The UTF-16 code units of a string descriptor; none when the bytes are not one.
std::optional<std::u16string> string_descriptor_units(const std::vector<uint8_t>& bytes);

// Reads string `index` in the device's first language as UTF-8 (unpaired
// surrogates become U+FFFD); none when the device has no such string or fails.
std::optional<std::string> read_string(OpenDevice& device, uint8_t index, std::chrono::milliseconds timeout);

// The string indexes of a device descriptor (0: the device has no such string).
struct StringIndexes {
    uint8_t manufacturer = 0;
    uint8_t product = 0;
    uint8_t serial = 0;
};

// Strings asked of the device itself, for a device the system keeps none of.
struct DeviceStrings {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    std::vector<std::pair<uint8_t, std::string>> interface_names; // by string index
};

// Reads the manufacturer, product and serial strings and the string of every
// interface that names one; a string the device does not give stays absent.
DeviceStrings read_device_strings(OpenDevice& device, const StringIndexes& indexes,
                                  const std::vector<InterfaceInfo>& interfaces, std::chrono::milliseconds timeout);

// Puts strings read from the device into a listed device: its three strings
// and the names of its interfaces.
void apply_device_strings(DeviceInfo& device, const DeviceStrings& strings);

} // namespace qx::usb::discovery
