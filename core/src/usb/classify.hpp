// Which USB devices are phones, and how each offers its files: MTP, PTP or
// only charging. Also the phone id and the Microsoft OS descriptor probe that
// settles unnamed vendor-specific interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb/discovery_io.hpp"

namespace qx::usb::classify {

struct InterfaceDesc {
    std::optional<std::string> name;
    std::optional<bool> compat_mtp; // an OS descriptor verdict already known; the scan leaves it absent
    uint8_t number = 0;
    uint8_t class_ = 0;
    uint8_t subclass = 0;
    uint8_t protocol = 0;
};

struct Outcome {
    enum class Kind : uint8_t { Mtp, Ptp, AskOsDescriptor, ChargingOnly, NotPhone };

    Kind kind = Kind::NotPhone;
    uint8_t interface = 0;      // Mtp, Ptp, AskOsDescriptor
    bool usb_debugging = false; // ChargingOnly

    static Outcome mtp(uint8_t i) { return {Kind::Mtp, i, false}; }
    static Outcome ptp(uint8_t i) { return {Kind::Ptp, i, false}; }
    static Outcome ask_os_descriptor(uint8_t i) { return {Kind::AskOsDescriptor, i, false}; }
    static Outcome charging_only(bool usb_debugging) { return {Kind::ChargingOnly, 0, usb_debugging}; }
    static Outcome not_phone() { return {Kind::NotPhone, 0, false}; }

    bool operator==(const Outcome&) const = default;
};

// The maker of phones with this USB vendor id, or none.
std::optional<std::string_view> vendor_name(uint16_t vendor_id);

Outcome classify(uint16_t vendor_id, const std::vector<InterfaceDesc>& interfaces);

// True when some interface is the USB debugging one (0xFF/0x42/0x01).
bool has_usb_debugging(const std::vector<InterfaceDesc>& interfaces);

// Whether an extended compat ID answer gives interface `interface` the compatible id "MTP".
bool compat_id_says_mtp(std::span<const uint8_t> answer, uint8_t interface);

// "usb-" + 8 hex digits of the location id + "-" + vendor id + "-" + product id.
std::string phone_id(uint32_t location, uint16_t vendor_id, uint16_t product_id);

// The answer of one OS descriptor probe. Only a definite answer (the device
// answered, or refused the request) may be remembered; a probe that failed on
// the way (time-out, no permission, busy, gone) says nothing about the device.
struct ProbeResult {
    bool mtp = false;
    bool definite = false;
};

// Asks an opened device whether its Microsoft OS descriptors call interface
// `interface` MTP.
ProbeResult probe_os_descriptor(discovery::OpenDevice& device, uint8_t interface);

// Remembered OS descriptor verdicts by phone id, for the backend's lifetime.
class VerdictCache {
  public:
    std::optional<bool> find(const std::string& id) const;
    void store(const std::string& id, bool mtp);

  private:
    mutable std::mutex lock_;
    std::map<std::string, bool> verdicts_;
};

// The verdict for device `id` on `interface`: the remembered one, else a probe
// (opening the device), remembered when definite. Failures give false.
bool settle_os_descriptor(VerdictCache& cache, discovery::DiscoveryIo& io, const discovery::DeviceInfo& device,
                          const std::string& id, uint8_t interface);

} // namespace qx::usb::classify
