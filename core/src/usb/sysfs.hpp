// What the kernel tells about USB devices under /sys/bus/usb/devices: the
// strings it read at enumeration, interface drivers and the device list. The
// root is injectable so tests use fixture folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qx::usb::sysfs {

inline constexpr const char* DEFAULT_ROOT = "/sys/bus/usb/devices";

// A device directory name: "1-2.4" is bus 1, ports 2 then 4; "usb3" is the
// root hub of bus 3. Interface directories ("1-2:1.0") and other names are none.
struct DeviceName {
    unsigned bus = 0;
    std::vector<uint8_t> ports;
};
std::optional<DeviceName> parse_device_name(std::string_view name);

// "1-2.4", or "usb1" for a root hub.
std::string device_dir_name(unsigned bus, const std::vector<uint8_t>& ports);

struct DeviceStrings {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

class Reader {
  public:
    explicit Reader(std::filesystem::path root = DEFAULT_ROOT) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // Whether the kernel shows the device at all (its directory exists).
    bool has_device(unsigned bus, const std::vector<uint8_t>& ports) const;

    // The cached manufacturer, product and serial strings; each absent when the
    // device has none (or it cannot be read).
    DeviceStrings device_strings(unsigned bus, const std::vector<uint8_t>& ports) const;

    // The cached string of interface `number` in configuration `config`.
    std::optional<std::string> interface_name(unsigned bus, const std::vector<uint8_t>& ports, uint8_t config,
                                              uint8_t number) const;

    // One line per attached device ("<dir> <busnum> <devnum>"), sorted; a
    // device that re-enumerates on the same port changes its line.
    std::vector<std::string> snapshot() const;

  private:
    std::filesystem::path root_;
};

// The first line of a small text file, without its line feed; none when the
// file cannot be read or is empty.
std::optional<std::string> read_line(const std::filesystem::path& path);

} // namespace qx::usb::sysfs
