// The phone source contract: what the device manager asks of USB (or of the
// simulated phone) to list phones, open one and learn about plug events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "transport/transport.hpp"

namespace qx::backend {

// How a phone offers its files over USB.
struct Mode {
    enum class Kind : uint8_t {
        Mtp,          // file transfer over MTP on `interface`
        Ptp,          // photo transfer over PTP on `interface`
        ChargingOnly, // no file or photo interface; `usb_debugging` tells whether adb is there
    };

    Kind kind = Kind::ChargingOnly;
    uint8_t interface = 0;      // Mtp and Ptp only
    bool usb_debugging = false; // ChargingOnly only

    static Mode mtp(uint8_t interface) { return {Kind::Mtp, interface, false}; }
    static Mode ptp(uint8_t interface) { return {Kind::Ptp, interface, false}; }
    static Mode charging_only(bool usb_debugging) { return {Kind::ChargingOnly, 0, usb_debugging}; }

    bool is_mtp() const { return kind == Kind::Mtp; }
    bool is_ptp() const { return kind == Kind::Ptp; }
    bool is_charging_only() const { return kind == Kind::ChargingOnly; }

    bool operator==(const Mode&) const = default;
};

// One phone as a scan found it.
struct Candidate {
    std::string id; // unique within one scan, stable for a phone on one port in one mode
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    Mode mode;
    // The other process holding the phone's interface at scan time; never set
    // for a charging-only phone.
    std::optional<error::Owner> owner;

    bool operator==(const Candidate&) const = default;
};

// Called after every device arrival or removal, from any thread.
using Signal = std::function<void()>;

// Keeps a watch running; destroying it stops the signal calls (a call already
// under way may still finish).
class Watch {
  public:
    virtual ~Watch() = default;
};

// A source of phones, shared by the device manager's threads.
class Backend {
  public:
    virtual ~Backend() = default;

    // Lists the attached phones.
    virtual Result<std::vector<Candidate>> scan() = 0;

    // Claims a listed phone. Fails with ChargingOnly for a charging-only
    // candidate, NotFound ("The phone") when it is gone, Busy when another
    // process holds it.
    virtual Result<std::unique_ptr<transport::Transport>> open(const Candidate& candidate) = 0;

    // Starts calling `signal` on every device arrival or removal until the
    // returned handle is destroyed.
    virtual Result<std::unique_ptr<Watch>> watch(Signal signal) = 0;
};

} // namespace qx::backend
